// The assessment figures as text: the section the day's settlement statement
// ends with, and the command line's report (a table or CSV).
//
// Pure functions (UTF-8 out); reentrant.
#pragma once

#include <string>
#include <vector>

#include "sim/assessment.h"

namespace cl::sim {

// Money of whole cents as "-1234.56", exactly.
std::string CentsText(int64_t cents);

// The statement's closing section: the figures from the account's first day
// to the statement's day.
std::string AssessmentSection(const AssessmentFigures& figures);

// The report of the days in the figures' range: the figures, then one line
// per day. With csv, "figure,value" lines, an empty line, then the days with
// a header line; amounts as plain decimals, absent figures empty.
std::string AssessmentReport(const std::string& account, const std::vector<DailyRow>& days,
                             const AssessmentFigures& figures, bool csv);

}  // namespace cl::sim
