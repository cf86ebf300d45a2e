#pragma once
// The names of the bindings of the code that the JavaScript analyses read,
// gathered on request: while a recording lives on a thread, every analysis
// made there hands it the names of its code (core/js/references), mapped to
// the author's text. The analyses the parse keeps never carry them.
#include <optional>
#include <vector>

#include "core/js/parser.hpp"
#include "core/js/references.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"

namespace tolm_formats::sugarcube::js {

class NameUseRecording {
public:
    NameUseRecording();
    ~NameUseRecording();
    NameUseRecording(const NameUseRecording&) = delete;
    NameUseRecording& operator=(const NameUseRecording&) = delete;

    // The names recorded so far, in body offsets, in the order of the
    // analyses.
    const std::vector<tolm_core::js::NameUse>& uses() const { return uses_; }

    // Called by the analysis of `program`, parsed from `pp.code`: records
    // its names where a recording lives on the thread, else does nothing.
    static void offer(const tolm_core::js::JsProgram& program, const js_preprocess::PreprocessedJs& pp);

private:
    NameUseRecording* outer_;
    std::vector<tolm_core::js::NameUse> uses_;
};

}  // namespace tolm_formats::sugarcube::js
