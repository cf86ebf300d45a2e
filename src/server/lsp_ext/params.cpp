/*
 * Turns the JSON parameters of a custom request into its typed record, driven by one compile-time
 * table per record. `parse_params` picks the table with `spec_for` and hands it to `read_record`,
 * which calls the function pointer stored in each matching entry. That pointer is a `read_member`
 * instance, which passes the value on to the `read_into` overload for the member's type. A list of
 * position updates goes through `parse_params` again for each element. The tables are constants,
 * so calls share no mutable state.
 */
#include "server/lsp_ext/params.hpp"

#include <type_traits>

#include "server/lsp_ext/json_read.hpp"
#include "server/lsp_ext/record_reader.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
using tolm_core::Result;
using tolm_core::Status;
using json_read::FieldSpec;
using json_read::Presence;
using json_read::RecordSpec;

namespace {

// One reader per field type.
Status read_into(const json& v, std::string& out) { return json_read::read_string(v, out); }
// The member's declared type, not its `Presence`, decides what null does: this overload leaves no
// value, while the plain string one refuses null.
Status read_into(const json& v, std::optional<std::string>& out) { return json_read::read_optional_string(v, out); }
Status read_into(const json& v, std::uint32_t& out) { return json_read::read_u32(v, out); }
Status read_into(const json& v, double& out) { return json_read::read_f64(v, out); }
Status read_into(const json& v, std::optional<std::vector<std::string>>& out) {
    return json_read::read_optional_string_list(v, out);
}
// Each element is a full record, so it may itself be an object or an array. The first faulty
// element ends the read with its own error text, without its index.
Status read_into(const json& v, std::vector<TolmPositionUpdate>& out) {
    if (!v.is_array()) return json_read::invalid_type(v, json_read::kExpectSequence);
    std::vector<TolmPositionUpdate> items;
    items.reserve(v.size());
    for (const auto& element : v) {
        auto item = parse_params<TolmPositionUpdate>(element);
        if (!item) return tolm_core::make_error(item.error());
        items.push_back(std::move(item).value());
    }
    // Assigned only after every element was read, so a fault leaves `out` untouched.
    out = std::move(items);
    return tolm_core::ok_status();
}

// Recovers the record type from a member pointer, so that `field<&P::variable_name>` needs no
// second template argument. The primary template stays undefined: anything but a pointer to a data
// member fails to compile.
template <auto Member>
struct MemberOf;
template <typename C, typename F, F C::*Member>
struct MemberOf<Member> {
    using Record = C;
};

// One plain function exists per member, which lets fields of different types share a single
// function pointer type in the table.
template <auto Member>
Status read_member(typename MemberOf<Member>::Record& record, const json& value) {
    return read_into(value, record.*Member);
}

// `presence` matters only for a key absent from an object, and `tail` only for an array that ends
// early. The two are independent, and neither changes how a value that is present gets read.
template <auto Member>
constexpr FieldSpec<typename MemberOf<Member>::Record> field(std::string_view key, Presence presence, bool tail) {
    return {key, presence, tail, &read_member<Member>};
}

// The key is not a tail element, so `[]` is refused with length 0.
template <typename T>
constexpr RecordSpec<T, 1> workspace_only(std::string_view name) {
    return {name, {field<&T::workspace_uri>("workspace_uri", Presence::Required, false)}};
}

// Entry order is the positional order, so moving an entry changes what arrays mean. The first
// three elements must be present, though the two optional ones may be null: `["u", null]` fails
// with length 2, while `["u", null, null]` is accepted and leaves the last five fields without a
// value.
template <typename T>
constexpr RecordSpec<T, 8> build_like(std::string_view name) {
    return {name,
            {field<&T::workspace_uri>("workspace_uri", Presence::Required, false),
             field<&T::start_passage>("start_passage", Presence::Optional, false),
             field<&T::compiler_path>("compiler_path", Presence::Optional, false),
             field<&T::source_dir>("source_dir", Presence::Optional, true),
             field<&T::output_dir>("output_dir", Presence::Optional, true),
             field<&T::storyformats_path>("storyformats_path", Presence::Optional, true),
             field<&T::managed_storyformats_path>("managed_storyformats_path", Presence::Optional, true),
             field<&T::flags>("flags", Presence::Optional, true)}};
}

using P = TolmVariableFlowParams;
using D = TolmPassageDiagnosticsParams;
using W = TolmWatchVariablesParams;
using U = TolmPositionUpdate;
using UP = TolmUpdatePositionsParams;
using FS = TolmFormatSwitchCompleteParams;
using FL = TolmFormatsListParams;
using FR = TolmFormatsRefreshParams;

// The text given here appears in error messages, so it has to match the record type.
constexpr auto kGraph = workspace_only<TolmGraphParams>("TolmGraphParams");
constexpr auto kProfile = workspace_only<TolmProfileParams>("TolmProfileParams");
constexpr auto kCompilerDetect = workspace_only<TolmCompilerDetectParams>("TolmCompilerDetectParams");
constexpr auto kGenerateIfid = workspace_only<TolmGenerateIfidParams>("TolmGenerateIfidParams");
constexpr auto kReindex = workspace_only<TolmReindexParams>("TolmReindexParams");
constexpr auto kBuild = build_like<TolmBuildParams>("TolmBuildParams");
constexpr auto kPlay = build_like<TolmPlayParams>("TolmPlayParams");

// An object may omit `variable_name`, but an array may not: `["u"]` fails with length 1 and `["u",
// null]` passes.
constexpr RecordSpec<P, 2> kVariableFlow{
    "TolmVariableFlowParams",
    {field<&P::workspace_uri>("workspace_uri", Presence::Required, false),
     field<&P::variable_name>("variable_name", Presence::Optional, false)}};

constexpr RecordSpec<D, 2> kPassageDiagnostics{
    "TolmPassageDiagnosticsParams",
    {field<&D::workspace_uri>("workspace_uri", Presence::Required, false),
     field<&D::passage_name>("passage_name", Presence::Required, false)}};

constexpr RecordSpec<W, 3> kWatchVariables{
    "TolmWatchVariablesParams",
    {field<&W::workspace_uri>("workspace_uri", Presence::Required, false),
     field<&W::at_passage>("at_passage", Presence::Required, false),
     field<&W::filter>("filter", Presence::Optional, false)}};

// Positionally this takes exactly five elements, such as `["A", 1.5, 2, null, null]`.
constexpr RecordSpec<U, 5> kPositionUpdate{
    "TolmPositionUpdate",
    {field<&U::passage_name>("passage_name", Presence::Required, false),
     field<&U::position_x>("position_x", Presence::Required, false),
     field<&U::position_y>("position_y", Presence::Required, false),
     field<&U::group>("group", Presence::Optional, false),
     field<&U::color>("color", Presence::Optional, false)}};

// `updates` must be present and an array; `[]` passes, null does not.
constexpr RecordSpec<UP, 2> kUpdatePositions{
    "TolmUpdatePositionsParams",
    {field<&UP::workspace_uri>("workspace_uri", Presence::Required, false),
     field<&UP::updates>("updates", Presence::Required, false)}};

// With no fields, an array of one element is already too long, and null is refused as the wrong
// type.
constexpr RecordSpec<TolmClientReadyParams, 0> kClientReady{"TolmClientReadyParams", {}};

constexpr RecordSpec<FS, 2> kFormatSwitchComplete{
    "TolmFormatSwitchCompleteParams",
    {field<&FS::workspace_uri>("workspace_uri", Presence::Required, false),
     field<&FS::switched_count>("switched_count", Presence::Required, false)}};

// Both entries are tail elements, so `{}` and `[]` are accepted and leave `workspace_uri` empty.
// An explicit null for it is still an error.
constexpr RecordSpec<FL, 2> kFormatsList{
    "TolmFormatsListParams",
    {field<&FL::workspace_uri>("workspace_uri", Presence::Defaulted, true),
     field<&FL::path_override>("path_override", Presence::Optional, true)}};

constexpr RecordSpec<FR, 2> kFormatsRefresh{
    "TolmFormatsRefreshParams",
    {field<&FR::workspace_uri>("workspace_uri", Presence::Defaulted, true),
     field<&FR::storyformats_path>("storyformats_path", Presence::Optional, true)}};

// The tables differ in type, so the choice must be `if constexpr`: only the chosen return takes
// part in deducing the result. The final branch takes whatever type no earlier one names, so a new
// record needs its own branch above it.
template <typename T>
constexpr const auto& spec_for() {
    if constexpr (std::is_same_v<T, TolmGraphParams>) return kGraph;
    else if constexpr (std::is_same_v<T, TolmProfileParams>) return kProfile;
    else if constexpr (std::is_same_v<T, TolmCompilerDetectParams>) return kCompilerDetect;
    else if constexpr (std::is_same_v<T, TolmGenerateIfidParams>) return kGenerateIfid;
    else if constexpr (std::is_same_v<T, TolmReindexParams>) return kReindex;
    else if constexpr (std::is_same_v<T, TolmBuildParams>) return kBuild;
    else if constexpr (std::is_same_v<T, TolmPlayParams>) return kPlay;
    else if constexpr (std::is_same_v<T, P>) return kVariableFlow;
    else if constexpr (std::is_same_v<T, D>) return kPassageDiagnostics;
    else if constexpr (std::is_same_v<T, W>) return kWatchVariables;
    else if constexpr (std::is_same_v<T, U>) return kPositionUpdate;
    else if constexpr (std::is_same_v<T, UP>) return kUpdatePositions;
    else if constexpr (std::is_same_v<T, TolmClientReadyParams>) return kClientReady;
    else if constexpr (std::is_same_v<T, FS>) return kFormatSwitchComplete;
    else if constexpr (std::is_same_v<T, FL>) return kFormatsList;
    else return kFormatsRefresh;
}

}  // namespace

template <typename T>
Result<T> parse_params(const json& params) {
    return json_read::read_record(params, spec_for<T>());
}

// The template body is visible only in this file, so other files link against these
// instantiations. A new record needs a line here as well as a table and a branch in `spec_for`.
template Result<TolmGraphParams> parse_params<TolmGraphParams>(const json&);
template Result<TolmBuildParams> parse_params<TolmBuildParams>(const json&);
template Result<TolmPlayParams> parse_params<TolmPlayParams>(const json&);
template Result<TolmVariableFlowParams> parse_params<TolmVariableFlowParams>(const json&);
template Result<TolmPassageDiagnosticsParams> parse_params<TolmPassageDiagnosticsParams>(const json&);
template Result<TolmProfileParams> parse_params<TolmProfileParams>(const json&);
template Result<TolmCompilerDetectParams> parse_params<TolmCompilerDetectParams>(const json&);
template Result<TolmWatchVariablesParams> parse_params<TolmWatchVariablesParams>(const json&);
template Result<TolmGenerateIfidParams> parse_params<TolmGenerateIfidParams>(const json&);
template Result<TolmReindexParams> parse_params<TolmReindexParams>(const json&);
template Result<TolmUpdatePositionsParams> parse_params<TolmUpdatePositionsParams>(const json&);
template Result<TolmPositionUpdate> parse_params<TolmPositionUpdate>(const json&);
template Result<TolmClientReadyParams> parse_params<TolmClientReadyParams>(const json&);
template Result<TolmFormatSwitchCompleteParams> parse_params<TolmFormatSwitchCompleteParams>(const json&);
template Result<TolmFormatsListParams> parse_params<TolmFormatsListParams>(const json&);
template Result<TolmFormatsRefreshParams> parse_params<TolmFormatsRefreshParams>(const json&);

}  // namespace tolm_server::lsp_ext
