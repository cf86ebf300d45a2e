// The README's editor configurations, run as a new user runs them: each
// snippet is copied from README.md into an empty configuration of a real
// editor (headless Neovim, batch Emacs with eglot) whose search path finds
// the built binary as `tolm-server`, and the editor opens a small story.
// Diagnostics must arrive well within the 30 seconds the server waits for
// "tolm/clientReady", a hover must answer, and in Neovim completion must
// offer the passages. Where the editor is not
// installed the test is skipped, and says so; it never passes unrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "server/process/child_process.hpp"

using tolm_test::json;
using tolm_test::read_file;
using tolm_test::TempDir;
using tolm_test::write_file;
namespace fs = std::filesystem;
namespace process = tolm_server::process;

namespace {

// The fenced code between "<!-- snippet: NAME -->" and "<!-- /snippet -->"
// in README.md, without its fence lines; nothing when the README has none.
std::optional<std::string> readme_snippet(const std::string& name) {
    const std::string readme = read_file(TOLM_README);
    const std::string open = "<!-- snippet: " + name + " -->\n";
    const auto begin = readme.find(open);
    if (begin == std::string::npos) return std::nullopt;
    const auto end = readme.find("<!-- /snippet -->", begin);
    if (end == std::string::npos) return std::nullopt;
    const std::string block = readme.substr(begin + open.size(), end - begin - open.size());
    const auto first_fence_end = block.find('\n');
    const auto last_fence = block.rfind("```");
    if (block.rfind("```", 0) != 0 || first_fence_end == std::string::npos || last_fence <= first_fence_end) {
        return std::nullopt;
    }
    return block.substr(first_fence_end + 1, last_fence - first_fence_end - 1);
}

// A story of two folders: the opened file, rooms/cellar.tw, links to a
// passage of the top folder (found only when the story's folder is the root)
// and to one that exists nowhere (a broken link on the opened file).
const char* const kOpenedFile = "rooms/cellar.tw";
const char* const kHoverAnchor = "Start]]";

void write_story(const fs::path& story, bool with_project_file) {
    write_file(story / "start.tw",
               ":: StoryData\n"
               "{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
               "\"format-version\": \"2.37.3\", \"start\": \"Start\"}\n\n"
               ":: Start\nYou are in the hall. [[Go down|Cellar]] [[Dark Hall]]\n\n"
               ":: Dark Hall\nIt is dark.\n\n"
               ":: Widgets [widget]\n<<widget \"boxed\" container>>@@_contents@@<</widget>>\n"
               "<<widget \"percent_stat\">>P<</widget>>\n");
    write_file(story / kOpenedFile, ":: Cellar\nIt is dark. [[Back|Start]] [[Upstairs|Attic]]\n");
    if (with_project_file) write_file(story / ".vscode/tolm.json", "{}\n");
}

// A fresh account for one editor run: the story, the README's snippet as the
// editor's only configuration (at `config`, below the empty home) and the
// driver that plays the user.
struct EditorHome {
    EditorHome(bool project_file, const std::string& snippet, const fs::path& config, const std::string& driver_name,
               const char* driver)
        : story(fs::path(dir.path) / "story"),
          config(fs::path(dir.path) / "home" / config),
          driver(fs::path(dir.path) / driver_name) {
        write_story(story, project_file);
        write_file(this->config, snippet);
        write_file(this->driver, driver);
    }
    TempDir dir;
    fs::path story, config, driver;
};

// What the editor saw, as its driver wrote it.
struct EditorRun {
    std::optional<json> result;
    double wall_seconds = 0;
    std::string output;      // the editor's own output, for failure messages
    std::string server_log;  // tolm-server.log of the run's temporary folder
};

// Runs `editor_args` under `timeout`, in an environment holding only what a
// fresh account has: an empty home (and XDG folders), a search path that
// finds the built binary first, a private temporary folder.
EditorRun run_editor(const TempDir& dir, const fs::path& cwd, const std::vector<std::string>& editor_args,
                     const std::vector<std::string>& extra_env) {
    const fs::path bin = fs::path(dir.path) / "bin";
    fs::create_directories(bin);
    fs::create_symlink(TOLM_SERVER_BINARY, bin / "tolm-server");
    const fs::path home = fs::path(dir.path) / "home";
    const fs::path tmp = fs::path(dir.path) / "tmp";
    fs::create_directories(home);
    fs::create_directories(tmp);
    const char* path = std::getenv("PATH");

    process::ProcessSpec spec;
    spec.program = "env";
    spec.working_dir = cwd;
    spec.args = {"-i",
                 "HOME=" + home.string(),
                 "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                 "TMPDIR=" + tmp.string(),
                 "LANG=C.UTF-8",
                 "XDG_CONFIG_HOME=" + (home / ".config").string(),
                 "XDG_DATA_HOME=" + (home / ".local/share").string(),
                 "XDG_STATE_HOME=" + (home / ".local/state").string(),
                 "XDG_CACHE_HOME=" + (home / ".cache").string(),
                 "TOLM_SNIPPET_OUT=" + (fs::path(dir.path) / "result.json").string(),
                 std::string("TOLM_SNIPPET_HOVER=") + kHoverAnchor};
    spec.args.insert(spec.args.end(), extra_env.begin(), extra_env.end());
    spec.args.insert(spec.args.end(), {"timeout", "-k", "5", "60"});
    spec.args.insert(spec.args.end(), editor_args.begin(), editor_args.end());

    EditorRun run;
    const auto start = std::chrono::steady_clock::now();
    auto out = process::run_process(spec);
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out) run.output = "status " + std::to_string(out->wait_status) + "\n" + out->stdout_bytes + out->stderr_bytes;
    const fs::path result = fs::path(dir.path) / "result.json";
    if (fs::exists(result)) run.result = json::parse(read_file(result.string()), nullptr, false);
    run.server_log = read_file((tmp / "tolm-server.log").string());
    return run;
}

// A folder's path without a closing separator ("/a/b/" and "/a/b" alike).
std::string folder_text(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A member of the driver's result as text; empty when absent or no text
// (an editor writes null for what never came).
std::string text_at(const json& r, const char* key) {
    const auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : "";
}

// The checks both editors share: the story's folder is the root, the
// opened file's broken link is shown (and no link into the other folder is),
// the hand-shake started the indexing, and a hover on a link answers.
// `typed_cases` texts typed after the hover each add their pauses to the
// whole run's time.
void expect_story_served(const EditorRun& run, const fs::path& story, std::size_t typed_cases = 0) {
    ASSERT_TRUE(run.result && !run.result->is_discarded()) << run.output;
    const json& r = *run.result;
    EXPECT_EQ(folder_text(text_at(r, "root")), folder_text(story.string())) << r.dump();
    bool broken_attic = false;
    for (const auto& d : r.value("diagnostics", json::array())) {
        const std::string m = d.is_string() ? d.get<std::string>() : d.dump();
        if (m.find("Link target 'Attic' not found") != std::string::npos) broken_attic = true;
        EXPECT_EQ(m.find("'Start'"), std::string::npos) << m;
    }
    EXPECT_TRUE(broken_attic) << r.dump() << "\n" << run.output;
    EXPECT_LT(r.value("seconds", 99.0), 10.0) << r.dump();  // the server waits 30 s without the request
    EXPECT_LT(run.wall_seconds, 15.0 + 1.5 * static_cast<double>(typed_cases));
    EXPECT_NE(run.server_log.find("clientReady received — starting workspace indexing"), std::string::npos)
        << run.server_log;
    // The hover on the link to Start names the file that holds the passage.
    EXPECT_NE(text_at(r, "hover").find("start.tw"), std::string::npos) << r.dump();
}

// What an editor wrote by completion, read back by a fresh server: each
// line in a passage of its own (a widget's definition in a widget passage),
// in a story like the editor's, holds no error and no warning.
void expect_lines_read_back(const std::vector<std::string>& lines) {
    TempDir dir;
    const fs::path story = fs::path(dir.path) / "story";
    write_story(story, true);
    std::string written, links;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool widget = lines[i].starts_with("<<widget");
        written += ":: Written " + std::to_string(i) + (widget ? " [widget]" : "") + "\n" + lines[i] + "\n\n";
        if (!widget) links += "[[Written " + std::to_string(i) + "]]\n";
    }
    write_file(story / "written.tw", written);
    write_file(story / "links.tw", ":: Links\n" + links);
    write_file(story / "start.tw", read_file((story / "start.tw").string()) + "[[Links]]\n");
    const auto fresh = tolm_test::fresh_diagnostics(story.string());
    const auto it = fresh.find(tolm_test::uri_of((story / "written.tw").string()));
    for (const auto& d : it == fresh.end() ? json::array() : it->second) {
        EXPECT_GT(d.value("severity", 1), 2) << d.dump() << "\n" << written;
    }
}

// ---------------------------------------------------------------- Neovim

// The Lua both Neovim drivers begin with: `menu_words(typed, wait_ms)`
// types `typed` from Normal mode and gives the words of the completion
// menu it opens, waiting up to `wait_ms` for one (an empty list when none
// opens); the menu is then closed and Insert mode left.
const char* const kNeovimMenuWords = R"lua(
local keys = function(s) return vim.api.nvim_replace_termcodes(s, true, false, true) end
local function menu_words(typed, wait_ms)
  local words
  local t0 = vim.loop.now()
  local timer = vim.loop.new_timer()
  timer:start(50, 50, vim.schedule_wrap(function()
    if words then return end
    local items = vim.fn.complete_info({ 'items' }).items
    if #items > 0 or vim.loop.now() - t0 > wait_ms then
      words = {}
      for _, it in ipairs(items) do table.insert(words, it.word) end
      timer:stop()
      -- No menu: <C-e> would go back to the text of an earlier completion.
      vim.api.nvim_feedkeys(keys(#items > 0 and '<C-e><Esc>' or '<Esc>'), 'n', false)
    end
  end))
  vim.api.nvim_feedkeys(keys(typed), 'tx!', false)
  vim.wait(wait_ms + 1000, function() return words ~= nil end, 50)
  return words
end
)lua";

// Opens the file named on its command line (as `nvim FILE` does), waits
// for its diagnostics and asks for a hover, through Neovim's own client.
const std::string kNeovimDriver = std::string(kNeovimMenuWords) + R"lua(
local buf = vim.api.nvim_get_current_buf()
local t0 = vim.loop.hrtime()
local result = { filetype = vim.bo[buf].filetype, diagnostics = {} }
local got = vim.wait(15000, function() return #vim.diagnostic.get(buf) > 0 end, 50)
result.seconds = (vim.loop.hrtime() - t0) / 1e9
for _, d in ipairs(vim.diagnostic.get(buf)) do table.insert(result.diagnostics, d.message) end
for _, client in pairs((vim.lsp.get_clients or vim.lsp.get_active_clients)()) do
  result.root = client.config.root_dir
end
if got then
  local anchor = os.getenv('TOLM_SNIPPET_HOVER')
  local row, col
  for i, line in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    local s = line:find(anchor, 1, true)
    if s then row, col = i - 1, s - 1 break end
  end
  local resp = vim.lsp.buf_request_sync(buf, 'textDocument/hover', {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = { line = row, character = col },
  }, 10000)
  for _, r in pairs(resp or {}) do
    local c = r.result and r.result.contents
    if c then result.hover = c.value or c end
  end
  -- Completion as the user asks for it: <C-x><C-o> after "[[" on a new line.
  result.omnifunc = vim.bo[buf].omnifunc
  vim.api.nvim_buf_set_lines(buf, -1, -1, false, { '' })
  vim.api.nvim_win_set_cursor(0, { vim.api.nvim_buf_line_count(buf), 0 })
  result.completion = menu_words('a[[<C-x><C-o>', 5000)
  -- Each case of TOLM_SNIPPET_CASES (a JSON list of {line, cursor, choose})
  -- on a new last line: <C-x><C-o> with the cursor after `cursor` bytes,
  -- the item labelled `choose` picked from the menu (none there: the menu
  -- is closed); the line as it then stands and the labels offered are kept.
  result.cases = {}
  for _, case in ipairs(vim.fn.json_decode(os.getenv('TOLM_SNIPPET_CASES') or '[]')) do
    vim.api.nvim_buf_set_lines(buf, -1, -1, false, { case.line })
    local row = vim.api.nvim_buf_line_count(buf)
    local labels
    local t2 = vim.loop.now()
    local poll = vim.loop.new_timer()
    poll:start(50, 50, vim.schedule_wrap(function()
      if labels then return end
      local items = vim.fn.complete_info({ 'items' }).items
      if #items > 0 or vim.loop.now() - t2 > 3000 then
        labels = {}
        local pick
        for i, it in ipairs(items) do
          table.insert(labels, it.abbr)
          if it.abbr == case.choose and not pick then pick = i - 1 end
        end
        poll:stop()
        if pick then
          vim.api.nvim_select_popupmenu_item(pick, true, true, {})
          vim.api.nvim_feedkeys(keys('<Esc>'), 'n', false)
        elseif #items > 0 then
          vim.api.nvim_feedkeys(keys('<C-e><Esc>'), 'n', false)
        else
          -- No menu: <C-e> would go back to the text of an earlier completion.
          vim.api.nvim_feedkeys(keys('<Esc>'), 'n', false)
        end
      end
    end))
    if case.cursor == 0 then
      vim.api.nvim_win_set_cursor(0, { row, 0 })
      vim.api.nvim_feedkeys(keys('i<C-x><C-o>'), 'tx!', false)
    else
      vim.api.nvim_win_set_cursor(0, { row, case.cursor - 1 })
      vim.api.nvim_feedkeys(keys('a<C-x><C-o>'), 'tx!', false)
    end
    vim.wait(5000, function() return labels ~= nil end, 50)
    vim.wait(300)
    table.insert(result.cases, { line = vim.api.nvim_buf_get_lines(buf, row - 1, row, false)[1], offered = labels or {} })
    vim.api.nvim_buf_set_lines(buf, row - 1, row, false, {})
  end
end
local f = assert(io.open(os.getenv('TOLM_SNIPPET_OUT'), 'w'))
f:write(vim.fn.json_encode(result))
f:close()
vim.cmd('qall!')
)lua";

// Why the Neovim snippet cannot run here, or nothing when it can.
std::optional<std::string> neovim_missing() {
    if (!process::find_in_path("nvim")) return "nvim is not installed (Debian package neovim)";
    process::ProcessSpec spec{"nvim", {"--version"}, std::nullopt, {}};
    auto out = process::run_process(spec);
    std::smatch m;
    const std::string text = out ? out->stdout_bytes : "";
    if (!std::regex_search(text, m, std::regex(R"(NVIM v(\d+)\.(\d+))"))) return "nvim --version names no version";
    if (std::stoi(m[1]) == 0 && std::stoi(m[2]) < 7) return "the snippet needs Neovim 0.7, found " + m.str(0);
    return std::nullopt;
}

struct NeovimCase {
    const char* name;
    bool project_file;   // the story holds .vscode/tolm.json
    bool start_in_story; // Neovim starts in the story's folder, else in the folder above
};

void PrintTo(const NeovimCase& c, std::ostream* os) { *os << c.name; }

class NeovimSnippetE2E : public ::testing::TestWithParam<NeovimCase> {};

TEST_P(NeovimSnippetE2E, ShowsFindingsAndHoversWithinSeconds) {
    const auto snippet = readme_snippet("neovim");
    ASSERT_TRUE(snippet) << "README.md holds no <!-- snippet: neovim --> block";
    if (auto why = neovim_missing()) GTEST_SKIP() << *why << ": the README's Neovim snippet was not run";

    const NeovimCase& c = GetParam();
    EditorHome home(c.project_file, *snippet, ".config/nvim/init.lua", "driver.lua", kNeovimDriver.c_str());
    const fs::path cwd = c.start_in_story ? home.story : fs::path(home.dir.path);
    const fs::path file = c.start_in_story ? fs::path(kOpenedFile) : fs::path("story") / kOpenedFile;

    // Completion at the places where an editor writes over its own word:
    // the line each must leave, with the item picked (by label).
    const struct {
        const char* line;
        std::size_t cursor;  // bytes before the cursor
        const char* choose;
        const char* written;
        bool read_back = true;  // the line reads back with no error or warning
    } cases[] = {
        // Right before an argument nothing is offered: Neovim would leave
        // the argument after the item.
        {"<<goto \"Cellar\">>", 7, "Dark Hall", "<<goto \"Cellar\">>"},
        {"<<set _temp to 2>> _te", 22, "_temp", "<<set _temp to 2>> _temp"},
        {"<<set $gold to 1>> $go", 22, "$gold", "<<set $gold to 1>> $gold"},
        {"<<set $_this to 1>> $_th", 24, "$_this", "<<set $_this to 1>> $_this"},
        {"<<if", 4, "<<if condition>>…<</if>>", "<<if condition>><</if>>"},
        {"<<box", 5, "<<boxed>>…<</boxed>>", "<<boxed>><</boxed>>"},
        {"<<percent_st", 12, "<<percent_stat>>", "<<percent_stat>>"},
        // A variable whose name goes on after another's "_".
        {"<<set $gold to 1>><<set $my_gold to 2>> $my_go", 46, "$my_gold",
         "<<set $gold to 1>><<set $my_gold to 2>> $my_gold"},
        // The call's ">>", or its closing tag, is written already.
        {"<<go>>", 4, "<<goto \"passage\">>", "<<goto \"passage\">>", false},
        {"<<>>", 2, "<<set $var to value>>", "<<set $var to value>>", false},
        {"<<li>><</link>>", 4, "<<link \"label\">>…<</link>>", "<<link \"label\">><</link>>"},
        {"<<if $gold > 3>>Coin<</", 23, "/if>>", "<<if $gold > 3>>Coin<</if>>"},
        // An enclosing call's closing tag is not the new call's own.
        {"<<if true>><<i>>b<</if>>", 14, "<<if condition>>…<</if>>", "<<if true>><<if condition>><</if>>b<</if>>"},
        // The story's container widget is closed.
        {"<<boxed>>Inside.<</", 19, "/boxed>>", "<<boxed>>Inside.<</boxed>>"},
        // Link markup in a call's arguments is one unit: its apostrophe
        // opens no string, and the call is open.
        {"<<link [[Bob's room]]>>Go<</", 28, "/link>>", "<<link [[Bob's room]]>>Go<</link>>", false},
        // An object's key being typed is no variable.
        {"<<set $gold to 1>><<set $o to {go", 33, "$gold", "<<set $gold to 1>><<set $o to {go", false},
    };
    json case_list = json::array();
    for (const auto& k : cases) case_list.push_back({{"line", k.line}, {"cursor", k.cursor}, {"choose", k.choose}});
    const auto run = run_editor(home.dir, cwd,
                                {"nvim", "--headless", "-n", file.string(), "-c", "luafile " + home.driver.string()},
                                {"TOLM_SNIPPET_CASES=" + case_list.dump()});
    ASSERT_TRUE(run.result) << run.output;
    EXPECT_EQ(text_at(*run.result, "filetype"), "twee") << run.result->dump() << "\n" << run.output;
    expect_story_served(run, home.story, std::size(cases));
    // The snippet sets the omnifunc, so <C-x><C-o> after "[[" offers the passages.
    EXPECT_EQ(text_at(*run.result, "omnifunc"), "v:lua.vim.lsp.omnifunc") << run.result->dump();
    const json words = run.result->value("completion", json::array());
    EXPECT_NE(std::find(words.begin(), words.end(), json("Start]]")), words.end()) << run.result->dump();

    const json got = run.result->value("cases", json::array());
    ASSERT_EQ(got.size(), std::size(cases)) << run.result->dump();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text_at(got[i], "line"), cases[i].written) << got[i].dump();
        if (cases[i].read_back) lines.push_back(text_at(got[i], "line"));
        // The name typed so far, used nowhere else, is no item of its own.
        const json offered = got[i].value("offered", json::array());
        for (const char* typed : {"$go", "_te", "$_th"}) {
            EXPECT_EQ(std::find(offered.begin(), offered.end(), json(typed)), offered.end()) << got[i].dump();
        }
    }
    EXPECT_TRUE(got[0].value("offered", json::array()).empty()) << got[0].dump();
    // After link markup with an apostrophe, the open call's closer is the
    // one offered.
    const json closers = got[std::size(cases) - 2].value("offered", json::array());
    EXPECT_EQ(closers, json::array({"/link>>"})) << closers.dump();
    expect_lines_read_back(lines);
}

INSTANTIATE_TEST_SUITE_P(Roots, NeovimSnippetE2E,
                         ::testing::Values(NeovimCase{"StartedInTheStoryFolder", false, true},
                                           NeovimCase{"ProjectFileAboveTheFile", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first minutes of a new story: in an empty folder `nvim story.tw`,
// the StoryData and two passages typed and saved, then `:e two.tw` with a
// passage the first links to and a link being typed to one of the first's,
// saved; Neovim 0.7 sends no watched-file event. What story.tw shows and
// what <C-x><C-o> offers after "[[Cel" in two.tw are kept.
const std::string kNeovimNewStoryDriver = std::string(kNeovimMenuWords) + R"lua(
local result = {}
local story = vim.api.nvim_get_current_buf()
vim.api.nvim_feedkeys(keys('i:: StoryData<CR>{"ifid": "D674C58C-DEFA-4F70-B7A2-27742230C0FC", ' ..
  '"format": "SugarCube", "format-version": "2.37.3", "start": "Start"}<CR><CR>' ..
  ':: Start<CR>[[Cellar]] [[Chapter Two]]<CR><CR>:: Cellar<CR>It is dark.<Esc>'), 'tx!', false)
vim.cmd('write')
vim.wait(300)
vim.cmd('edit two.tw')
local two = vim.api.nvim_get_current_buf()
vim.api.nvim_feedkeys(keys('i:: Chapter Two<CR>[[Cel<Esc>'), 'tx!', false)
vim.cmd('write')
-- The story's lists once the link to Chapter Two no longer is broken, or
-- after five seconds.
vim.wait(5000, function()
  for _, d in ipairs(vim.diagnostic.get(story)) do
    if d.message:find('Chapter Two', 1, true) then return false end
  end
  return #vim.diagnostic.get(two) > 0
end, 50)
result.story = {}
for _, d in ipairs(vim.diagnostic.get(story)) do table.insert(result.story, d.message) end
vim.api.nvim_win_set_cursor(0, { 2, 4 })
result.completion = menu_words('a<C-x><C-o>', 3000) or {}
local f = assert(io.open(os.getenv('TOLM_SNIPPET_OUT'), 'w'))
f:write(vim.fn.json_encode(result))
f:close()
vim.cmd('qall!')
)lua";

// A second new file joins the story, whichever came first, the server's
// first look at the empty folder or Neovim's opening of story.tw: the
// story's link to it is no broken link, and completion in it offers the
// first file's passages. Run a few times, as the order varies from run to
// run.
TEST(NeovimNewStoryE2E, ASecondNewFileJoinsTheStory) {
    const auto snippet = readme_snippet("neovim");
    ASSERT_TRUE(snippet) << "README.md holds no <!-- snippet: neovim --> block";
    if (auto why = neovim_missing()) GTEST_SKIP() << *why << ": the README's Neovim snippet was not run";
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir dir;
        const fs::path story = fs::path(dir.path) / "story";
        fs::create_directories(story);
        const fs::path config = fs::path(dir.path) / "home/.config/nvim/init.lua";
        const fs::path driver = fs::path(dir.path) / "driver.lua";
        write_file(config, *snippet);
        write_file(driver, kNeovimNewStoryDriver);
        const auto out =
            run_editor(dir, story, {"nvim", "--headless", "-n", "story.tw", "-c", "luafile " + driver.string()}, {});
        ASSERT_TRUE(out.result && !out.result->is_discarded()) << out.output;
        const json& r = *out.result;
        for (const auto& message : r.value("story", json::array())) {
            EXPECT_EQ(message.get<std::string>().find("Chapter Two"), std::string::npos) << r.dump();
        }
        const json words = r.value("completion", json::array());
        EXPECT_NE(std::find(words.begin(), words.end(), json("Cellar]]")), words.end()) << r.dump();
        EXPECT_EQ(read_file((story / "two.tw").string()), ":: Chapter Two\n[[Cel\n");
    }
}

// ----------------------------------------------------------------- Emacs

// Visits the file, runs the one turn of the command loop that batch Emacs
// lacks (eglot-ensure connects from post-command-hook), waits for Flymake's
// diagnostics and asks ElDoc's hover function for the link under point.
// Then it types each text of TOLM_SNIPPET_TYPED on a new last line and
// presses C-M-i: what the line holds after it, and the candidates it
// offered, are kept. The idle timers a pause would run (eglot sends its
// changes from one) are run by hand: batch Emacs is never idle.
const char* const kEmacsDriver = R"elisp(;; -*- lexical-binding: t; -*-
(require 'json)
(let* ((t0 (float-time))
       (wait (lambda (pred secs)
               (let ((deadline (+ (float-time) secs)) v)
                 (while (and (not (setq v (funcall pred))) (< (float-time) deadline))
                   (accept-process-output nil 0.05))
                 v)))
       (pause (lambda ()
                (dolist (tm (copy-sequence timer-idle-list))
                  (when (memq tm timer-idle-list) (timer-event-handler tm)))
                (funcall wait (lambda () nil) 0.3)))
       (hover nil)
       (completion nil)
       (keys nil))
  (find-file (getenv "TOLM_SNIPPET_FILE"))
  (run-hooks 'post-command-hook)
  (run-window-configuration-change-hook)
  (let* ((server (funcall wait #'eglot-current-server 15))
         (diags (and server (funcall wait #'flymake-diagnostics 15)))
         (seconds (- (float-time) t0))
         (mode (symbol-name major-mode))
         (key (symbol-name (key-binding (kbd "C-M-i")))))
    (when diags
      (goto-char (point-min))
      (search-forward (getenv "TOLM_SNIPPET_HOVER"))
      (goto-char (match-beginning 0))
      (eglot-hover-eldoc-function (lambda (info &rest _) (setq hover (or info ""))))
      (funcall wait (lambda () hover) 10)
      (dolist (typed (split-string (getenv "TOLM_SNIPPET_TYPED") "\n" t))
        (goto-char (point-max))
        ;; A "‸" in the text marks the cursor.
        (let ((mark (string-match "‸" typed)))
          (insert "\n" (replace-regexp-in-string "‸" "" typed))
          (when mark (goto-char (+ (line-beginning-position) mark))))
        (funcall pause)
        (let* ((start (line-beginning-position))
               (capf (run-hook-wrapped 'completion-at-point-functions
                                       (lambda (f) (let ((r (and (functionp f) (funcall f)))) (and (consp r) r)))))
               (offered (and capf (all-completions (buffer-substring-no-properties (nth 0 capf) (nth 1 capf))
                                                   (nth 2 capf)))))
          (call-interactively (key-binding (kbd "C-M-i")))
          (funcall pause)
          (push (list :typed typed
                      :line (buffer-substring-no-properties start (line-end-position))
                      :offered (vconcat (mapcar #'substring-no-properties offered)))
                completion)
          (delete-region (1- start) (line-end-position))
          (funcall pause)))
      ;; Each text of TOLM_SNIPPET_KEYS is typed key by key on a new last
      ;; line, as self-insert-command types it, so that eglot asks for
      ;; on-type formatting; what the line then holds is kept. The request
      ;; waits for eglot's changes, which a timer sends meanwhile.
      (dolist (typed (split-string (getenv "TOLM_SNIPPET_KEYS") "\n" t))
        (goto-char (point-max))
        (insert "\n")
        (funcall pause)
        (let ((start (line-beginning-position))
              (flush (lambda ()
                       (dolist (tm (copy-sequence timer-idle-list))
                         (when (memq tm timer-idle-list) (timer-event-handler tm))))))
          (dolist (ch (string-to-list typed))
            (let ((last-command-event ch) (last-input-event ch) (this-command 'self-insert-command))
              (run-hooks 'pre-command-hook)
              (let ((tm (run-with-timer 0.02 0.02 flush)))
                (unwind-protect (self-insert-command 1) (cancel-timer tm)))
              (run-hooks 'post-command-hook)
              (funcall flush)))
          (push (list :typed typed :line (buffer-substring-no-properties start (line-end-position))) keys)
          (delete-region (1- start) (line-end-position))
          (funcall pause))))
    (with-temp-file (getenv "TOLM_SNIPPET_OUT")
      (insert (json-encode
               (list :mode mode
                     :root (and server (expand-file-name (project-root (eglot--project server))))
                     :seconds seconds
                     :diagnostics (vconcat (mapcar #'flymake-diagnostic-text diags))
                     :hover (and hover (substring-no-properties hover))
                     :key key
                     :completion (vconcat (nreverse completion))
                     :keys (vconcat (nreverse keys))))))
    (kill-emacs 0)))
)elisp";

std::optional<std::string> emacs_missing() {
    if (!process::find_in_path("emacs")) return "emacs is not installed (Debian package emacs-nox)";
    process::ProcessSpec spec{"emacs", {"--batch", "--eval", "(kill-emacs (if (require 'eglot nil t) 0 3))"},
                              std::nullopt, {}};
    auto out = process::run_process(spec);
    if (!out || !out->success()) return "eglot is not available to emacs (Debian package elpa-eglot)";
    return std::nullopt;
}

struct EmacsCase {
    const char* name;
    bool project_file;    // the story holds .vscode/tolm.json
    bool git_repository;  // the story's folder is a Git repository
};

void PrintTo(const EmacsCase& c, std::ostream* os) { *os << c.name; }

class EmacsSnippetE2E : public ::testing::TestWithParam<EmacsCase> {};

TEST_P(EmacsSnippetE2E, ShowsFindingsAndHoversWithinSeconds) {
    const auto snippet = readme_snippet("emacs");
    ASSERT_TRUE(snippet) << "README.md holds no <!-- snippet: emacs --> block";
    if (auto why = emacs_missing()) GTEST_SKIP() << *why << ": the README's Emacs snippet was not run";

    const EmacsCase& c = GetParam();
    EditorHome home(c.project_file, *snippet, ".emacs.d/init.el", "driver.el", kEmacsDriver);
    if (c.git_repository) {
        if (!process::find_in_path("git")) GTEST_SKIP() << "git is not installed: no repository to find";
        process::ProcessSpec git{"git", {"init", "-q", home.story.string()}, std::nullopt, {}};
        auto out = process::run_process(git);
        ASSERT_TRUE(out && out->success()) << (out ? out->stderr_bytes : out.error());
    }
    // Batch Emacs reads no init file by itself: it is loaded first, as an
    // interactive start would.
    // Each typed after the markup that precedes a name, or a name's sigil.
    const struct {
        const char* typed;
        const char* line;     // what the line begins with after C-M-i
        const char* offered;  // or one of the candidates it offers
        bool whole = false;   // the line is all of `line`, and reads back
        bool read_back = true;
    } typed[] = {
        {"<<go", "<<goto", ""},
        {"[[Up|Cel", "[[Up|Cellar", ""},
        {"[[Down->Cel", "[[Down->Cellar", ""},
        {"<<goto 'Cel", "<<goto 'Cellar", ""},
        {"<<set $gold to 1>> $go", "", "gold"},
        {"<<set _temp to 2>> _te", "", "temp"},
        // One match is written at once, the sigil's name as it stands.
        {"<<set $gold to 1>> $go", "<<set $gold to 1>> $gold", "", true},
        {"<<set _temp to 2>> _te", "<<set _temp to 2>> _temp", "", true},
        {"<<set $_this to 1>> $_th", "<<set $_this to 1>> $_this", "", true},
        // Right before an argument nothing is offered.
        {"<<goto ‸\"Cellar\">>", "<<goto \"Cellar\">>", "", true},
        // A macro of several forms is written whole, in its first form.
        {"<<if", "<<if condition>><</if>>", "", true},
        {"<<wid", "<<widget \"name\">><</widget>>", "", true},
        {"<<box", "<<boxed>><</boxed>>", "", true},
        // A "_" ends eglot's word: the name after it is matched.
        {"<<percent_st", "<<percent_stat>>", "", true},
        // The whole name typed is matched: "$my_go" is no "$gold".
        {"<<set $gold to 1>><<set $my_gold to 2>> $my_go", "<<set $gold to 1>><<set $my_gold to 2>> $my_gold", "",
         true},
        {"<<set _gold to 1>><<set _my_gold to 2>> _my_go", "<<set _gold to 1>><<set _my_gold to 2>> _my_gold", "",
         true},
        // The call's ">>" is written already.
        {"<<go‸>>", "<<goto \"passage\">>", "", true, false},
        // A closing tag: "/" is part of eglot's word.
        {"<<if $gold > 3>>Coin<</", "<<if $gold > 3>>Coin<</if>>", "", true},
        // The one call open there: a container widget, a <<switch>> (its
        // <<case>> takes no closing tag).
        {"<<boxed>>Inside.<</", "<<boxed>>Inside.<</boxed>>", "", true},
        {"<<switch 1>><<case 1>>x<</", "<<switch 1>><<case 1>>x<</switch>>", "", true},
        // Link markup in a call's arguments is one unit: its apostrophe
        // opens no string, and the call is open.
        {"<<link [[Bob's room]]>>Go<</", "<<link [[Bob's room]]>>Go<</link>>", "", true, false},
        // An object's key being typed is no variable.
        {"<<set $gold to 1>><<set $o to {go", "<<set $gold to 1>><<set $o to {go", "", true, false},
    };
    std::string typed_lines;
    for (const auto& t : typed) typed_lines += std::string(t.typed) + "\n";
    const auto run = run_editor(home.dir, fs::path(home.dir.path),
                                {"emacs", "--batch", "-l", home.config.string(), "-l", home.driver.string()},
                                {"TOLM_SNIPPET_FILE=" + (home.story / kOpenedFile).string(),
                                 "TOLM_SNIPPET_TYPED=" + typed_lines, "TOLM_SNIPPET_KEYS="});
    ASSERT_TRUE(run.result) << run.output;
    EXPECT_EQ(text_at(*run.result, "mode"), "twee-mode") << run.result->dump() << "\n" << run.output;
    expect_story_served(run, home.story, std::size(typed));
    // C-M-i completes the name typed after the markup.
    EXPECT_EQ(text_at(*run.result, "key"), "completion-at-point");
    const json completion = run.result->value("completion", json::array());
    ASSERT_EQ(completion.size(), std::size(typed)) << run.result->dump();
    std::vector<std::string> whole_lines;
    for (std::size_t i = 0; i < std::size(typed); ++i) {
        const json& got = completion[i];
        EXPECT_EQ(text_at(got, "typed"), typed[i].typed);
        EXPECT_TRUE(text_at(got, "line").starts_with(typed[i].line)) << got.dump();
        if (typed[i].whole) {
            EXPECT_EQ(text_at(got, "line"), typed[i].line) << got.dump();
            if (typed[i].read_back) whole_lines.push_back(text_at(got, "line"));
        }
        const json offered = got.value("offered", json::array());
        EXPECT_TRUE(*typed[i].offered == '\0' ||
                    std::find(offered.begin(), offered.end(), json(typed[i].offered)) != offered.end())
            << got.dump();
    }
    expect_lines_read_back(whole_lines);
}

// Typed key by key: on-type formatting closes "[[" and "<<" in the story's
// text, after its first "]" or ">", and adds nothing in code, where "[["
// opens an array. eglot does not step over the character it adds: typed
// whole, the pair gets one more, as the README says.
TEST(EmacsSnippetTypingE2E, ClosesLinksAndTagsButNothingInCode) {
    const auto snippet = readme_snippet("emacs");
    ASSERT_TRUE(snippet) << "README.md holds no <!-- snippet: emacs --> block";
    if (auto why = emacs_missing()) GTEST_SKIP() << *why << ": the README's Emacs snippet was not run";
    EditorHome home(true, *snippet, ".emacs.d/init.el", "driver.el", kEmacsDriver);
    const struct {
        const char* keys;
        const char* line;
    } keyed[] = {
        {"<<set $grid to [[], []]>>", "<<set $grid to [[], []]>>"},
        {"Go [[]", "Go [[]]"},
        {"<<>", "<<>>"},
        {"Go [[]]", "Go [[]]]"},
        // An apostrophe in a call's link markup ends with the call: the
        // text below is text again.
        {"<<include [[Other's room]]>>", "<<include [[Other's room]]>>"},
        {"Then [[]", "Then [[]]"},
    };
    std::string keys_lines;
    for (const auto& k : keyed) keys_lines += std::string(k.keys) + "\n";
    const auto run = run_editor(home.dir, fs::path(home.dir.path),
                                {"emacs", "--batch", "-l", home.config.string(), "-l", home.driver.string()},
                                {"TOLM_SNIPPET_FILE=" + (home.story / kOpenedFile).string(), "TOLM_SNIPPET_TYPED=",
                                 "TOLM_SNIPPET_KEYS=" + keys_lines});
    ASSERT_TRUE(run.result) << run.output;
    const json keys = run.result->value("keys", json::array());
    ASSERT_EQ(keys.size(), std::size(keyed)) << run.result->dump() << "\n" << run.output;
    for (std::size_t i = 0; i < std::size(keyed); ++i) {
        EXPECT_EQ(text_at(keys[i], "typed"), keyed[i].keys);
        EXPECT_EQ(text_at(keys[i], "line"), keyed[i].line) << keys[i].dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Roots, EmacsSnippetE2E,
                         ::testing::Values(EmacsCase{"ProjectFileAboveTheFile", true, false},
                                           EmacsCase{"GitRepositoryAboveTheFile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
