/*
 * Live recordings on a thread form a stack linked through `outer_`, and each offered program's
 * names go to the innermost one alone. Recordings must therefore end in the reverse order of their
 * creation, or `active` would point at one already destroyed.
 */
#include "formats/sugarcube/js/name_use_recording.hpp"

namespace tolm_formats::sugarcube::js {

namespace {

thread_local NameUseRecording* active = nullptr;

}  // namespace

NameUseRecording::NameUseRecording() : outer_(active) { active = this; }
NameUseRecording::~NameUseRecording() { active = outer_; }

void NameUseRecording::offer(const tolm_core::js::JsProgram& program, const js_preprocess::PreprocessedJs& pp) {
    if (!active) return;
    const auto mapped = [&](tolm_core::ByteRange r) {
        auto [start, end] = pp.map_range_to_original(r.start, r.end);
        return tolm_core::ByteRange{start, end};
    };
    for (const auto& use : tolm_core::js::name_uses(program.root)) {
        std::optional<tolm_core::ByteRange> binding;
        // A use with no binding stays without one.
        if (use.binding) binding = mapped(*use.binding);
        active->uses_.push_back({mapped(use.bytes), binding, use.shorthand});
    }
}

}  // namespace tolm_formats::sugarcube::js
