/*
 * Describes each request as a type without data, so that generic code can take one request type
 * and reach its `Params`, `Result` and `method` at compile time. The method list is built from
 * those same constants, which keeps each method string spelled in one place.
 */
#pragma once
// The fifteen custom requests: each pairs a method name with its parameter
// and result records. `kCustomRequestMethods` lists them in registration order.
#include <array>
#include <string_view>

#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results.hpp"

namespace tolm_server::lsp_ext {

// The use supplies the closing semicolon. For the first use below, `TolmGraphRequest::Params` is
// `TolmGraphParams` and `TolmGraphRequest::method` is "tolm/graph". The macro is undefined after
// the last use so that it does not reach files including this header.
#define TOLM_CUSTOM_REQUEST(Type, ParamsType, ResultType, Method) \
    struct Type {                                                 \
        using Params = ParamsType;                                \
        using Result = ResultType;                                \
        static constexpr std::string_view method = Method;        \
    }

TOLM_CUSTOM_REQUEST(TolmGraphRequest, TolmGraphParams, TolmGraphResponse, "tolm/graph");
TOLM_CUSTOM_REQUEST(TolmBuildRequest, TolmBuildParams, TolmBuildResponse, "tolm/build");
TOLM_CUSTOM_REQUEST(TolmPlayRequest, TolmPlayParams, TolmPlayResponse, "tolm/play");
TOLM_CUSTOM_REQUEST(TolmVariableFlowRequest, TolmVariableFlowParams, TolmVariableFlowResponse, "tolm/variableFlow");
TOLM_CUSTOM_REQUEST(TolmPassageDiagnosticsRequest, TolmPassageDiagnosticsParams, TolmPassageDiagnosticsResponse,
                    "tolm/passageDiagnostics");
TOLM_CUSTOM_REQUEST(TolmProfileRequest, TolmProfileParams, TolmProfileResponse, "tolm/profile");
TOLM_CUSTOM_REQUEST(TolmCompilerDetectRequest, TolmCompilerDetectParams, TolmCompilerDetectResponse,
                    "tolm/compilerDetect");
TOLM_CUSTOM_REQUEST(TolmWatchVariablesRequest, TolmWatchVariablesParams, TolmWatchVariablesResponse,
                    "tolm/watchVariables");
TOLM_CUSTOM_REQUEST(TolmGenerateIfidRequest, TolmGenerateIfidParams, TolmGenerateIfidResponse, "tolm/generateIfid");
// The method string is given separately because it need not follow the type name: here it ends in
// `reindexWorkspace`, not `reindex`.
TOLM_CUSTOM_REQUEST(TolmReindexRequest, TolmReindexParams, TolmReindexResponse, "tolm/reindexWorkspace");
TOLM_CUSTOM_REQUEST(TolmUpdatePositionsRequest, TolmUpdatePositionsParams, TolmUpdatePositionsResponse,
                    "tolm/updatePositions");
TOLM_CUSTOM_REQUEST(TolmClientReadyRequest, TolmClientReadyParams, TolmClientReadyResponse, "tolm/clientReady");
TOLM_CUSTOM_REQUEST(TolmFormatSwitchCompleteRequest, TolmFormatSwitchCompleteParams,
                    TolmFormatSwitchCompleteResponse, "tolm/formatSwitchComplete");
TOLM_CUSTOM_REQUEST(TolmFormatsListRequest, TolmFormatsListParams, TolmFormatsListResponse, "tolm/formats/list");
TOLM_CUSTOM_REQUEST(TolmFormatsRefreshRequest, TolmFormatsRefreshParams, TolmFormatsRefreshResponse,
                    "tolm/formats/refresh");

#undef TOLM_CUSTOM_REQUEST

// The size is written out and must grow with the list. A sixteenth entry without changing it fails
// to compile, but raising it without adding an entry compiles and leaves an empty name at the end.
// A request declared above is not added here by itself.
inline constexpr std::array<std::string_view, 15> kCustomRequestMethods = {
    TolmGraphRequest::method,         TolmBuildRequest::method,          TolmPlayRequest::method,
    TolmVariableFlowRequest::method,  TolmPassageDiagnosticsRequest::method, TolmProfileRequest::method,
    TolmCompilerDetectRequest::method, TolmWatchVariablesRequest::method, TolmGenerateIfidRequest::method,
    TolmReindexRequest::method,       TolmUpdatePositionsRequest::method, TolmClientReadyRequest::method,
    TolmFormatSwitchCompleteRequest::method, TolmFormatsListRequest::method, TolmFormatsRefreshRequest::method,
};

}  // namespace tolm_server::lsp_ext
