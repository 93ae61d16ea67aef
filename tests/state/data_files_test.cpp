// The small files of the program folder: saved login, own instrument lists and
// the trading-time table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "full_disk.h"
#include "net/ctp_text.h"
#include "state/aes_encrypt.h"
#include "state/custom_codes.h"
#include "state/market_data.h"
#include "state/saved_login.h"
#include "state/server_list.h"
#include "state/trade_store.h"
#include "state/trade_time_table.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder under the gtest temporary directory, named after the test,
// and removed again when the fixture is destroyed. Read and Write work on files in that folder
// byte for byte.
class DataFilesTest : public ::testing::Test {
  protected:
    DataFilesTest() {
        dir = fs::path(::testing::TempDir()) /
              ("cl_files_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder is removed before it is created, so whatever an earlier run left under the
        // same name does not reach this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~DataFilesTest() override { fs::remove_all(dir); }

    // Reads the whole file as raw bytes. A missing file gives an empty string, because streaming
    // from a filebuf that is not open inserts nothing.
    std::string Read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Binary mode writes the text exactly as given, with no line-ending translation. The LF-only,
    // BOM-less and binary-garbage cases rely on this.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    fs::path dir;
};

// Checks the built-in server list without touching the disk.
TEST(ServerList, TwoEntriesPointAtTheSimulator) {
    const auto& list = TradeServerList();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("(内)模拟考核", list[0].Name);
    EXPECT_EQ("(外)模拟考核", list[1].Name);
    for (const auto& s : list) {
        EXPECT_EQ("LXSim", s.BrokerID);
        EXPECT_EQ("LX_Client_Test", s.AppID);
        EXPECT_EQ(16u, s.AuthCode.size());
        // find_first_not_of returns npos only when every character is a decimal digit, so together
        // with the size check the code is exactly 16 digits.
        EXPECT_EQ(std::string::npos, s.AuthCode.find_first_not_of("0123456789"));
        // The part before ':' is the host name. substr(0, npos) takes the whole string when there
        // is no colon, so a missing port still compares whole hosts.
        EXPECT_NE(s.Host.substr(0, s.Host.find(':')), s.MDHost.substr(0, s.MDHost.find(':')));
    }
    // The substring starts at the colon and keeps it, so the port is compared together with its
    // separator.
    EXPECT_EQ(":4450", list[0].MDHost.substr(list[0].MDHost.find(':')));
    EXPECT_EQ(":4461", list[1].MDQryHost.substr(list[1].MDQryHost.find(':')));
}

// A full disk (or a file-size limit) while a file of the program folder is
// saved: the save says so, the file keeps exactly what was saved before, no
// temporary file is left, and the next save with room goes through.
TEST_F(DataFilesTest, AFullDiskKeepsWhatWasSavedBefore) {
    // The folder is passed with a trailing '/'. The functions under test are given the folder in
    // that form.
    const std::string app = dir.string() + "/";
    struct Case {
        const char* name;
        const char* file;
        // The round goes into the saved content, so each round writes different bytes. Otherwise
        // the check after round 2 could not tell a new save from the old file.
        std::function<bool(int round)> save;  // round 0 before, 1 on the full disk, 2 after
    };
    const std::vector<Case> cases = {
        {"saved login", kSavedLoginFile,
         [&](int round) { return WriteSavedLogin(app, 0, "acct" + std::to_string(round), "pw"); }},
        {"own instruments", "CustomCode.dat",
         [&](int round) {
             std::vector<std::string> codes = {"rb2505"};
             // Round 0 saves one code, round 1 two and round 2 three, so every round changes the
             // file.
             for (int i = 0; i < round; ++i) codes.push_back("cu250" + std::to_string(i));
             return SaveCustomCodes(app, 0, codes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Round 0 must succeed and leave a non-empty file, so the full-disk round has something to
        // keep.
        ASSERT_TRUE(c.save(0));
        const std::string before = Read(c.file);
        ASSERT_NE("", before);
        {
            // The FullDisk object lives only in this block, so only the round-1 save runs under
            // it. The later reads and the round-2 save have room again.
            cl::test::FullDisk full;
            EXPECT_FALSE(c.save(1));
        }
        EXPECT_EQ(before, Read(c.file));
        EXPECT_EQ(std::vector<std::string>{}, cl::test::LeftoverTemporaries(dir));
        ASSERT_TRUE(c.save(2));
        EXPECT_NE(before, Read(c.file));
    }
    // A non-negative index selects that server's section. Reading back "acct2" shows the round-2
    // save after the full disk is the one on file.
    int server = 0;
    EXPECT_EQ("acct2", ReadSavedLogin(app, server).account);
}

TEST_F(DataFilesTest, SavedLoginPerServer) {
    int index = -1;
    // With no file, the index passed in is left as it was and the returned login is empty.
    TSavedLogin none = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ(-1, index);  // no file: nothing changes
    EXPECT_TRUE(none.account.empty());

    ASSERT_TRUE(WriteSavedLogin(dir.string(), 0, "10001", "pass0"));
    ASSERT_TRUE(WriteSavedLogin(dir.string(), 1, "20002", "密码1"));
    const std::string file = Read("Logined.dat");
    // The bytes of the file are searched, so the password must not appear in any plain form.
    EXPECT_EQ(std::string::npos, file.find("pass0"));  // never in plain text

    // An index of -1 asks the reader to take the server from the file. After the two writes that
    // is server 1, the one written last.
    index = -1;
    TSavedLogin last = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ(1, index);  // taken from the file
    EXPECT_EQ("20002", last.account);
    EXPECT_EQ("密码1", last.password);

    index = 0;
    TSavedLogin first = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ(0, index);  // a chosen server is kept
    EXPECT_EQ("10001", first.account);
    EXPECT_EQ("pass0", first.password);
}

TEST_F(DataFilesTest, AFolderWhereTheSavedLoginBelongsIsNeitherReadNorReplaced) {
    // Opened as a file, a folder reports a length of 2^63 - 1, which the INI
    // reader would try to allocate.
    fs::create_directory(dir / "Logined.dat");
    int index = -1;
    EXPECT_TRUE(ReadSavedLogin(dir.string(), index).account.empty());
    EXPECT_EQ(-1, index);
    EXPECT_FALSE(WriteSavedLogin(dir.string(), 0, "10001", "pass0"));
    EXPECT_TRUE(fs::is_directory(dir / "Logined.dat"));
}

TEST_F(DataFilesTest, SavedLoginKeepsForeignSectionsAndOddValues) {
    // Section and key names are written in case forms other than the ones the program writes. The
    // file also holds a password that is not cipher text and a section the program does not use.
    Write("Logined.dat", "[login]\nsidx=1\n[0]\nPhone=10001\nPass=plain-old\n[Other]\nkey=value\n");
    int index = -1;
    TSavedLogin s = ReadSavedLogin(dir.string(), index);  // names are case-insensitive
    EXPECT_EQ(1, index);
    // The file names server 1, but there is no section [1], so the index comes back as 1 with an
    // empty account.
    EXPECT_TRUE(s.account.empty());
    index = 0;
    s = ReadSavedLogin(dir.string(), index);
    EXPECT_EQ("plain-old", s.password);  // not a cipher text: used as it is

    // A 25-character account is written to server 1 and reads back as its first 20 characters.
    ASSERT_TRUE(WriteSavedLogin(dir.string(), 1, std::string(25, 'a'), "x"));
    const std::string file = Read("Logined.dat");
    // The unused section survives the rewrite, written back with spaces around '='.
    EXPECT_NE(std::string::npos, file.find("key = value"));
    EXPECT_NE(std::string::npos, file.find("plain-old"));  // section 0 untouched
    index = 1;
    EXPECT_EQ(std::string(20, 'a'), ReadSavedLogin(dir.string(), index).account);
}

// What the login buffer can hold is what is stored: 20 bytes of code page
// 936, a double-byte character either whole or left out, one line of cipher.
TEST_F(DataFilesTest, SavedPasswordIsCutToTwentyGbkBytesWithoutSplittingACharacter) {
    // Each case pairs what was typed with what fits in 20 bytes of code page 936, where each
    // character of 密码 takes two bytes.
    const struct Case {
        std::string typed;
        std::string kept;
    } cases[] = {
        {"short", "short"},
        {std::string(20, 'p'), std::string(20, 'p')},
        {std::string(25, 'p'), std::string(20, 'p')},
        // 19 ASCII bytes and a character of two: byte 21 would cut it in two.
        {std::string(19, 'p') + "密码", std::string(19, 'p')},
        {"密码密码密码密码密码密码", "密码密码密码密码密码"},  // 24 bytes: ten whole ones
        {"a密码密码密码密码密码x", "a密码密码密码密码密"},     // 21 bytes ending mid-character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The prefix function and a write-and-read round trip must agree. In the last case 'a'
        // takes byte 1 and nine characters take bytes 2 to 19. The tenth would need bytes 20 and
        // 21, so it is dropped and 19 bytes remain.
        EXPECT_EQ(c.kept, GbkPrefix(c.typed, kSavedFieldLength));
        ASSERT_TRUE(WriteSavedLogin(dir.string(), 0, "10001", c.typed));
        int index = 0;
        EXPECT_EQ(c.kept, ReadSavedLogin(dir.string(), index).password);
    }
    // An account the buffer cannot hold is cut the same way.
    ASSERT_TRUE(WriteSavedLogin(dir.string(), 0, std::string(19, '1') + "账", "x"));
    int index = 0;
    // Nineteen digits take 19 bytes and 账 would need bytes 20 and 21, so only the digits are kept.
    EXPECT_EQ(std::string(19, '1'), ReadSavedLogin(dir.string(), index).account);
}

TEST_F(DataFilesTest, DamagedSavedLoginReadsQuietlyAndIsReplacedOnTheNextSave) {
    ASSERT_TRUE(WriteSavedLogin(dir.string(), 1, "20002", "pass1"));
    // A complete file written for server 1 is the source that the cut cases are taken from.
    const std::string whole = Read("Logined.dat");
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut mid-line", whole.substr(0, whole.size() / 2)},
        {"cut mid-cipher", whole.substr(0, whole.find("Pass") + 12)},
        {"binary garbage", std::string("\xFF\xFE\x00\x01[\x80\x81=\n\x9F", 10)},
        {"index out of range", "[LOGIN]\nsIdx=7\n[7]\nPhone=1\n"},
        {"index negative", "[LOGIN]\nsIdx=-3\n"},
        {"index not a number", "[LOGIN]\nsIdx=abc\n"},
        {"cipher of garbage", "[LOGIN]\nsIdx=0\n[0]\nPhone=1\nPass=AAAAAAAAAAAAAAAAAAAAAA==\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("Logined.dat", c.text);
        int index = -1;
        // The read must not fail or throw on any of these files.
        const TSavedLogin s = ReadSavedLogin(dir.string(), index);
        // Whatever the file says (7, -3, "abc", nothing), the index comes back as one of the two
        // servers and never as -1.
        EXPECT_TRUE(index == 0 || index == 1) << index;
        // Both fields are measured in GBK bytes after conversion from UTF-8, so a damaged cipher
        // cannot produce more than the 20-byte buffer holds.
        EXPECT_LE(net::Utf8ToGbk(s.account).size(), kSavedFieldLength);
        EXPECT_LE(net::Utf8ToGbk(s.password).size(), kSavedFieldLength);
        // Whatever was there, the next login is remembered again.
        ASSERT_TRUE(WriteSavedLogin(dir.string(), 0, "10001", "again"));
        index = 0;
        EXPECT_EQ("again", ReadSavedLogin(dir.string(), index).password);
        EXPECT_EQ("10001", ReadSavedLogin(dir.string(), index).account);
    }
}

TEST_F(DataFilesTest, SavedLoginRefusesAnAccountThatWouldBreakTheFile) {
    ASSERT_TRUE(WriteSavedLogin(dir.string(), 0, "10001", "pw"));
    const std::string before = Read("Logined.dat");
    // The first account would add a [0] section line and a Pass key of its own. The others hold a
    // carriage return or a tab. Each write is refused.
    for (const char* account : {"1\n[0]\nPass=x", "1\rx", "tab\t"}) {
        EXPECT_FALSE(WriteSavedLogin(dir.string(), 0, account, "pw")) << account;
    }
    // The refused writes must leave the file byte for byte as it was.
    EXPECT_EQ(before, Read("Logined.dat"));  // nothing lost
}

TEST_F(DataFilesTest, CustomCodesRoundTripAndDropUnknownIds) {
    // The lookup maps rb2505 to 3 and SR505 to 7, and every other code to -1.
    auto indexOf = [](std::string_view code) {
        if (code == "rb2505") return 3;
        if (code == "SR505") return 7;
        return -1;
    };
    // An empty list with no file on disk reports success and creates nothing.
    EXPECT_TRUE(SaveCustomCodes(dir.string(), 0, {}));  // empty list, no file: nothing
    EXPECT_FALSE(fs::exists(dir / "CustomCode.dat"));

    ASSERT_TRUE(SaveCustomCodes(dir.string(), 0, {"rb2505", "gone99", "SR505"}));
    // Saving writes every code, even one the lookup does not know. The file starts with a UTF-8
    // BOM and each code ends in CRLF.
    EXPECT_EQ("\xEF\xBB\xBFrb2505\r\ngone99\r\nSR505\r\n", Read("CustomCode.dat"));
    // Loading drops codes whose lookup gives -1. Here gone99 goes, leaving (3, rb2505) and (7,
    // SR505) in file order.
    auto codes = LoadCustomCodes(dir.string(), 0, indexOf);
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ(3, codes[0].first);
    EXPECT_EQ("SR505", codes[1].second);
    // Server 1 reads its own file, CustomCode_W.dat, which does not exist yet.
    EXPECT_TRUE(LoadCustomCodes(dir.string(), 1, indexOf).empty());  // foreign file

    ASSERT_TRUE(SaveCustomCodes(dir.string(), 1, {"rb2505"}));
    EXPECT_TRUE(fs::exists(dir / "CustomCode_W.dat"));
    // Saving an empty list deletes an existing file instead of leaving an empty one.
    ASSERT_TRUE(SaveCustomCodes(dir.string(), 1, {}));
    EXPECT_FALSE(fs::exists(dir / "CustomCode_W.dat"));

    Write("CustomCode.dat", "rb2505xxxxxxxxxxxxxxxxxxx\nrb2505");  // no BOM, LF, no final break
    // The first line has 25 characters and reaches the lookup cut to 20. This lambda accepts it by
    // that length.
    codes = LoadCustomCodes(dir.string(), 0, [](std::string_view c) {
        return c.size() == 20 || c == "rb2505" ? 1 : -1;
    });
    EXPECT_EQ(2u, codes.size());
    EXPECT_EQ(20u, codes[0].second.size());
}

// The favourites of a store: every change reaches CustomCodeList and the file
// of the current entry together, and nothing else happens when nothing changes.
TEST_F(DataFilesTest, FavouritesKeepTheListAndTheFileOfTheCurrentEntryTogether) {
    TTradeStore store(false);
    store.SetAppPath(dir.string());
    // The domestic entry selects CustomCode.dat, which every step below compares against.
    store.SetServerIndex(kServerDomestic);
    for (const char* id : {"rb2410", "SR505", "cu2501"}) {
        store.AddOrUpdateInstrument(test::Instrument(id, "x"));
    }
    store.RebuildInstrumentIndex();
    const int rb = store.FindInstrument("rb2410"), sr = store.FindInstrument("SR505"),
              cu = store.FindInstrument("cu2501");
    // Joins the codes in list order, each followed by ';'.
    auto listed = [&] {
        std::string all;
        for (const TActiveCode& c : store.CustomCodes()) all += std::string(c.Code) + ";";
        return all;
    };
    using C = TFavouriteChange;
    const struct Step {
        const char* what;
        std::function<C()> run;
        C expect;
        const char* list;
    } steps[] = {
        {"add", [&] { return AddFavourite(store, rb); }, C::Saved, "rb2410;"},
        {"add again", [&] { return AddFavourite(store, rb); }, C::Unchanged, "rb2410;"},
        {"add unknown", [&] { return AddFavourite(store, 99); }, C::Unchanged, "rb2410;"},
        {"add -1", [&] { return AddFavourite(store, -1); }, C::Unchanged, "rb2410;"},
        {"add second", [&] { return AddFavourite(store, cu); }, C::Saved, "rb2410;cu2501;"},
        {"remove unlisted", [&] { return RemoveFavourite(store, sr); }, C::Unchanged,
         "rb2410;cu2501;"},
        {"remove", [&] { return RemoveFavourite(store, rb); }, C::Saved, "cu2501;"},
        {"picker",
         [&] {
             // Duplicates collapse and the unknown index 77 is dropped. The rest keep the order
             // given: SR505 first, then rb2410.
             return SetFavourites(store, {sr, sr, 77, rb});
         },
         C::Saved, "SR505;rb2410;"},
    };
    // After every step, including the Unchanged ones, the file must hold the BOM and then each
    // listed code with CRLF, in list order.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.expect, step.run());
        EXPECT_EQ(step.list, listed());
        std::string file = "\xEF\xBB\xBF";
        for (const TActiveCode& c : store.CustomCodes()) file += std::string(c.Code) + "\r\n";
        EXPECT_EQ(file, Read("CustomCode.dat"));
    }
    EXPECT_TRUE(IsFavourite(store, sr));
    EXPECT_FALSE(IsFavourite(store, cu));
    EXPECT_FALSE(IsFavourite(store, -1));

    // A fresh start of the same entry reads them back; the foreign entry has
    // its own file and leaves the domestic one alone.
    store.SetCustomCodes({});
    EXPECT_EQ(2u, LoadFavourites(store));
    EXPECT_EQ("SR505;rb2410;", listed());
    // The foreign entry has no file yet, so nothing loads. Its first add writes only
    // CustomCode_W.dat.
    store.SetServerIndex(kServerForeign);
    EXPECT_EQ(0u, LoadFavourites(store));
    EXPECT_EQ(C::Saved, AddFavourite(store, cu));
    EXPECT_EQ(
        "\xEF\xBB\xBF"
        "cu2501\r\n",
        Read("CustomCode_W.dat"));
    EXPECT_EQ("\xEF\xBB\xBFSR505\r\nrb2410\r\n", Read("CustomCode.dat"));
    EXPECT_EQ(C::Saved, SetFavourites(store, {}));  // nothing checked: the file goes
    EXPECT_FALSE(fs::exists(dir / "CustomCode_W.dat"));

    // A folder that cannot be written keeps the change in memory and says so.
    store.SetAppPath((dir / "missing" / "deeper").string());
    EXPECT_EQ(C::NotSaved, AddFavourite(store, rb));
    EXPECT_TRUE(IsFavourite(store, rb));
    std::string log;
    ASSERT_TRUE(store.TakeLog(log));
    EXPECT_NE(std::string::npos, log.find("保存自选合约失败")) << log;
}

// Two windows changing favourites at once lose neither change, and the file
// ends with the list.
TEST_F(DataFilesTest, ConcurrentFavouriteChangesAreAllKept) {
    TTradeStore store(false);
    store.SetAppPath(dir.string());
    store.SetServerIndex(kServerDomestic);
    // Forty instruments named c0 to c39 take indexes 0 to 39.
    for (int i = 0; i < 40; ++i) {
        store.AddOrUpdateInstrument(test::Instrument("c" + std::to_string(i), "c"));
    }
    store.RebuildInstrumentIndex();
    // One thread adds the even indexes and the other the odd ones, so the two never add the same
    // code. A lost update would show as fewer than 40.
    auto adder = [&](int first) {
        for (int i = first; i < 40; i += 2) AddFavourite(store, i);
    };
    std::thread a(adder, 0), b(adder, 1);
    a.join();
    b.join();
    const auto list = store.CustomCodes();
    ASSERT_EQ(40u, list.size());
    std::string file = "\xEF\xBB\xBF";
    for (const TActiveCode& c : list) file += std::string(c.Code) + "\r\n";
    // The file must match the final list, so the last write to disk carried every add from both
    // threads.
    EXPECT_EQ(file, Read("CustomCode.dat"));
}

// Three entries: id 9 with systype 1, and ids 1 and 2 with systype 0. Entry 1 wraps past midnight
// and has one span whose open time is unreadable. AL is listed by both id 1 and id 2.
const char* kTimes = R"([
 {"id": 9, "systype": 1, "describe": "foreign", "settletime": "05:00:00",
  "tradetime": {"open": "06:00:00", "close": "05:00:00"},
  "spans": [{"open": "06:00:00", "close": "05:00:00"}], "products": ["CL"]},
 {"id": 1, "systype": 0, "describe": "夜盘至01:00", "settletime": "15:00:00",
  "tradetime": {"open": "21:00:00", "close": "15:00:00"},
  "spans": [{"open": "21:00:00", "close": "01:00:00"}, {"open": "09:00:00", "close": "10:15:00"},
            {"open": "bad", "close": "11:30:00"}],
  "products": ["CU", "AL"]},
 {"id": 2, "systype": 0, "describe": "day", "settletime": "15:00:00",
  "tradetime": {"open": "09:00:00", "close": "15:00:00"},
  "spans": [{"open": "09:00:00", "close": "15:00:00"}], "products": ["AL", "SR"]}
])";

TEST_F(DataFilesTest, TradeTimesKeepTheChosenEntrysSessions) {
    Write("TradeTimeList.Json", kTimes);
    // Server 0 keeps the systype-0 entries in file order.
    std::vector<TProdcutTradeSpans> domestic = LoadTradeTimes(dir.string(), 0);
    ASSERT_EQ(2u, domestic.size());
    EXPECT_EQ(1, domestic[0].id);
    EXPECT_EQ(2, domestic[1].id);
    EXPECT_EQ(0.0, domestic[0].spans[2].open);  // not a time: midnight
    EXPECT_DOUBLE_EQ(quote::EncodeTimeOfDay(15, 0, 0), domestic[0].settletime);
    TMarketData market;
    market.SetTradeSpans(domestic);
    // TradeSpanOf gives a position in the vector set above. CU is listed only by entry 0.
    EXPECT_EQ(0, market.TradeSpanOf("CU"));
    EXPECT_EQ(1, market.TradeSpanOf("AL"));  // the last entry listing it

    // Server 1 keeps only the systype-1 entry.
    std::vector<TProdcutTradeSpans> foreign = LoadTradeTimes(dir.string(), 1);
    ASSERT_EQ(1u, foreign.size());
    EXPECT_EQ("foreign", foreign[0].describe);

    // All three entries are loaded in file order. all[0] is the entry with systype 1 in the text,
    // yet it reads 0.
    auto all = LoadTradeTimesAll(dir.string());
    EXPECT_EQ(3u, all.size());
    EXPECT_EQ(0, all[0].systype);  // only id, describe, spans and products

    // A missing folder, malformed JSON and a JSON object instead of an array all give an empty
    // vector.
    EXPECT_TRUE(LoadTradeTimes((dir / "missing").string(), 0).empty());
    Write("TradeTimeList.Json", "{not json");
    EXPECT_TRUE(LoadTradeTimes(dir.string(), 0).empty());
    EXPECT_TRUE(LoadTradeTimesFromText(R"({"id": 1})", 0).empty());
}

TEST(TradeTimes, IndexOfAndCheckTime) {
    std::vector<TProdcutTradeSpans> t = LoadTradeTimesFromText(kTimes, 0);
    const TProdcutTradeSpans& night = t[0];
    // IndexOf matches "cu" to "CU" regardless of case. An empty code and a product listed only by
    // another entry give -1.
    EXPECT_EQ(0, night.IndexOf("cu"));
    EXPECT_EQ(-1, night.IndexOf(""));
    EXPECT_EQ(-1, night.IndexOf("SR"));
    using quote::EncodeTimeOfDay;
    struct Case {
        double t;
        int span;
    } cases[] = {
        {EncodeTimeOfDay(21, 0, 0), 0},
        {EncodeTimeOfDay(23, 59, 59), 0},
        {EncodeTimeOfDay(0, 30, 0), 0},
        {EncodeTimeOfDay(1, 0, 0), 2},  // past the night session, inside the bad one
        {EncodeTimeOfDay(9, 0, 0), 1},
        {EncodeTimeOfDay(10, 15, 0), 2},  // the bad span: 0..11:30
        {EncodeTimeOfDay(11, 30, 0), -1},
        {45000.0 + EncodeTimeOfDay(9, 30, 0), 1},
    };
    // Spans are tried in list order and a close time is outside its span. So 09:00 lies in spans 1
    // and 2 and gives 1, while 10:15 and 01:00 fall through to span 2. Adding 45000 to 09:30 still
    // gives span 1, so only the time of day counts.
    for (const Case& c : cases) EXPECT_EQ(c.span, night.CheckTime(c.t)) << c.t;
}

}  // namespace
}  // namespace cl::state
