/*
 * Exposes TLXApiClass to the client-state layer as plain functions. TraderApi_Create builds and
 * tags an instance, and TraderApi_Release deletes it. Every other function checks its pointers,
 * then forwards to the method of the same name. The request functions are generated from the
 * header's request list, so one entry there yields both the declaration and this definition.
 */
#include "net/trader_api_flat.h"

TraderApiHandle TraderApi_Create(int32_t tag, const char* pszFlowPath) {
    // A null flow path is passed on as an empty string, so the constructor never receives null.
    auto* api = new cl::net::TLXApiClass(pszFlowPath ? pszFlowPath : "");
    api->SetTag(tag);
    return api;
}

void TraderApi_Release(TraderApiHandle api) {
    // Deleting a null handle does nothing; any other handle must come from TraderApi_Create and be
    // released exactly once.
    delete api;
}

void TraderApi_Init(TraderApiHandle api) {
    if (api) api->Init();
}

void TraderApi_RegisterFront(TraderApiHandle api, const char* pszFrontAddress) {
    if (api && pszFrontAddress) api->RegisterFront(pszFrontAddress);
}

void TraderApi_RegisterSpi(TraderApiHandle api, const TStruct_TraderSpi* pSpi) {
    if (api && pSpi) api->RegisterSpi(pSpi);
}

void TraderApi_SubscribePrivateTopic(TraderApiHandle api, THOST_TE_RESUME_TYPE nResumeType) {
    if (api) api->SubscribePrivateTopic(nResumeType);
}

void TraderApi_SubscribePublicTopic(TraderApiHandle api, THOST_TE_RESUME_TYPE nResumeType) {
    if (api) api->SubscribePublicTopic(nResumeType);
}

// The request number is passed through unchanged; the caller picks it, and the method's result is
// returned as is.
#define CL_DEFINE_FLAT(op, record)                                                              \
    int32_t TraderApi_Req##op(TraderApiHandle api, const record* pRecord, int32_t nRequestID) { \
        return api && pRecord ? api->Req##op(pRecord, nRequestID) : -1;                         \
    }
CL_TRADER_FLAT_REQUESTS(CL_DEFINE_FLAT)
#undef CL_DEFINE_FLAT
