/*
 * Checks logging from the text of a directive to the finished line. Parsing and target matching
 * are tested alone first, then combined in a Filter, which decides by level and target whether a
 * message is shown. The last test installs filters for the whole process and watches spdlog
 * loggers follow them, so it has to end with uninstall().
 */
#include "server/logging.hpp"

#include "core/module_logger.hpp"

#include <gtest/gtest.h>

using namespace tolm_server::log;

TEST(Logging, DirectiveParsing) {
    struct Case {
        const char* text;
        bool ok;
        std::string target;
        Level level;
    };
    // A bare word is a level with an empty target. Blanks around the name and the level are
    // dropped, the level's case is ignored, and "warning" means the same as "warn". An unknown
    // bare word such as "verbose" is refused, not taken for a target.
    const Case cases[] = {
        {"tolm_server=debug", true, "tolm_server", Level::Debug},
        {" tolm_core::graph = WARN ", true, "tolm_core::graph", Level::Warn},
        {"info", true, "", Level::Info},
        {"warning", true, "", Level::Warn},
        {"off", true, "", Level::Off},
        {"x=off", true, "x", Level::Off},
        {"", false, "", Level::Off},
        {"verbose", false, "", Level::Off},
        {"=debug", false, "", Level::Off},
        {"a b=debug", false, "", Level::Off},
        {"tolm_server=", false, "", Level::Off},
    };
    for (const auto& c : cases) {
        auto d = parse_directive(c.text);
        // The assertion settles whether a directive was parsed; for refused texts the table's
        // target and level are mere fillers that nothing compares.
        ASSERT_EQ(d.has_value(), c.ok) << c.text;
        if (d) {
            EXPECT_EQ(d->target, c.target) << c.text;
            EXPECT_EQ(d->level, c.level) << c.text;
        }
    }
}

TEST(Logging, TargetsMatchByModulePathPrefix) {
    EXPECT_TRUE(target_matches("tolm_server", "tolm_server"));
    EXPECT_TRUE(target_matches("tolm_server", "tolm_server::handlers::lifecycle"));
    EXPECT_FALSE(target_matches("tolm_server", "tolm_serverx"));
    // After the prefix the target must either end or continue with a full "::", so one more letter
    // or a single colon is no match. A directive for a module does not cover its parent either.
    EXPECT_FALSE(target_matches("tolm_server", "tolm_server:"));
    EXPECT_FALSE(target_matches("tolm_server::handlers", "tolm_server"));
}

TEST(Logging, FilterWithTheFixedDirective) {
    struct Case {
        const char* env;  // nullptr: unset
        Level level;
        const char* target;
        bool shown;
    };
    // Targets that no directive covers show errors only, whether the variable is unset or empty:
    // tolm_formats passes at Error but not at Info. Pieces that do not parse, such as "bogus" and
    // "=x", are skipped while the valid ones beside them still count.
    const Case cases[] = {
        {nullptr, Level::Debug, "tolm_server", true},
        {nullptr, Level::Debug, "tolm_server::handlers::lifecycle", true},
        {nullptr, Level::Trace, "tolm_server", false},
        {nullptr, Level::Warn, "tolm_core::graph", false},
        {nullptr, Level::Info, "tolm_formats", false},
        {nullptr, Level::Error, "tolm_formats", true},
        {"", Level::Warn, "tolm_core", false},
        {"info", Level::Info, "tolm_core", true},
        {"info", Level::Debug, "tolm_core", false},
        {"tolm_core=trace,bogus,=x", Level::Trace, "tolm_core::graph", true},
        {"tolm_core=trace", Level::Warn, "tolm_formats", false},
        // The fixed directive replaces an equal one from the variable ...
        {"tolm_server=trace", Level::Trace, "tolm_server", false},
        // ... but a more specific one from the variable still wins.
        {"tolm_server::state=trace", Level::Trace, "tolm_server::state", true},
        {"tolm_server::state=error", Level::Info, "tolm_server::state", false},
    };
    for (const auto& c : cases) {
        Filter f = Filter::from_spec(c.env);
        // The fixed directive has to be added after the variable's, since the later of two equal
        // targets wins: tolm_server=trace is lowered to debug, and a Trace message is hidden.
        f.add_directive(*parse_directive("tolm_server=debug"));
        EXPECT_EQ(f.enabled(c.level, c.target), c.shown) << (c.env ? c.env : "(unset)") << " " << c.target;
    }
}

TEST(Logging, LineLayout) {
    using namespace std::chrono;
    // 1714557600 s is 10:00:00 UTC on 1 May 2024, and the microseconds fill the six decimals. The
    // level is right-aligned to five characters, so INFO has two spaces before it and ERROR has
    // one.
    const auto t = system_clock::time_point(seconds(1714557600) + microseconds(123456));
    EXPECT_EQ(format_line(t, Level::Info, "tolm_server", "Starting"),
              "2024-05-01T10:00:00.123456Z  INFO tolm_server: Starting");
    EXPECT_EQ(format_line(t, Level::Error, "a::b", "x"), "2024-05-01T10:00:00.123456Z ERROR a::b: x");
    // At the epoch the fraction is zero, yet all six digits are still printed.
    EXPECT_EQ(format_line(system_clock::time_point(), Level::Warn, "t", "m"),
              "1970-01-01T00:00:00.000000Z  WARN t: m");
}

// spdlog's loggers (the model and format modules log through them) are as
// verbose as the outputs' filters make their targets, also after the filters
// change: what nothing writes is not formatted at all.
TEST(Logging, SpdlogLoggersFollowTheFilters) {
    using namespace tolm_server::log;
    install(Filter::from_spec("warn,tolm_formats::sugarcube=trace"), -1);
    route_spdlog();
    // This name lies below tolm_formats::sugarcube and so gets trace, while the next one matches
    // no target and falls back to the bare warn.
    const auto parser = tolm_core::module_logger("tolm_formats::sugarcube::parse_pipeline");
    const auto model = tolm_core::module_logger("tolm_core::workspace");
    EXPECT_TRUE(parser->should_log(spdlog::level::trace));
    EXPECT_TRUE(model->should_log(spdlog::level::warn));
    EXPECT_FALSE(model->should_log(spdlog::level::info));

    // The loggers obtained above are kept, not fetched again, so the new filter must reach objects
    // that already exist. The parser loses trace because the new text has no directive for it.
    install(Filter::from_spec("debug"), -1);
    EXPECT_TRUE(model->should_log(spdlog::level::debug));
    EXPECT_FALSE(parser->should_log(spdlog::level::trace));
    // A logger requested only after the change must start with the current filter as well.
    EXPECT_FALSE(tolm_core::module_logger("tolm_formats::other")->should_log(spdlog::level::trace));
    uninstall();
}
