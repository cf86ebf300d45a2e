#pragma once
// Every result record of the custom requests.
#include "server/lsp_ext/results_build.hpp"
#include "server/lsp_ext/results_formats.hpp"
#include "server/lsp_ext/results_graph.hpp"
#include "server/lsp_ext/results_passage.hpp"
#include "server/lsp_ext/results_profile.hpp"
#include "server/lsp_ext/results_variables.hpp"
#include "server/lsp_ext/results_workspace.hpp"
