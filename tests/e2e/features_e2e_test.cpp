// Standard feature requests over the real binary: every method reaches a
// handler that answers an empty result rather than an error, completion waits
// for the first indexing, and the protocol requests the server does not
// implement answer "Method not found".
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// Taking base by value lets callers pass a shared constant such as doc and leave it unchanged.
// update works on top-level keys only: with(doc, {{"range", range}}) gives an object with
// textDocument and range, while a key present in both would be replaced whole, not merged.
json with(json base, const json& extra) {
    base.update(extra);
    return base;
}

json text_document(const std::string& uri) { return {{"uri", uri}}; }

// Positions count from zero, so this is the second line. In the text the fixture opens that line
// is "<<se", and character 3 falls between the "s" and the "e" of an unfinished macro.
json position_params(const std::string& uri) {
    return {{"textDocument", text_document(uri)}, {"position", {{"line", 1}, {"character", 3}}}};
}

// Each test gets a fresh fixture, and with it a server of its own that has been initialized but is
// still held before its first indexing. Tests rely on that state and must not send
// "tolm/clientReady" themselves if they expect the null answers.
class FeaturesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy on disk names the format in StoryData, while the text opened below holds just
        // the Start passage. The file has to exist before the handshake hands its folder to the
        // server.
        write_file(std::filesystem::path(dir.path) / "story" / "start.tw",
                   ":: StoryData\n{\"format\": \"SugarCube\", \"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n\n"
                   ":: Start\n<<se\n");
        root = "file://" + dir.path + "/story";
        uri = root + "/start.tw";
        // The protocol wants the initialize reply before anything else is sent. A fatal failure in
        // SetUp makes the framework skip the test body, so no test runs against a server that
        // never came up.
        auto init = client.request("initialize", initialize_params(root));
        ASSERT_TRUE(init);
        // No "tolm/clientReady": the first indexing keeps waiting for it.
        client.notify("initialized");
        client.notify("textDocument/didOpen",
                      json{{"textDocument",
                            {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", ":: Start\n<<se\n"}}}});
    }

    // Declared before client because the client's initializer uses it. Members are destroyed in
    // reverse order, so the directory also outlives the client.
    TempDir dir;
    LspTestClient client{in_dir(dir)};
    std::string root;
    std::string uri;
};

TEST_F(FeaturesE2E, CompletionBeforeTheFirstIndexingAnswersNull) {
    auto params = position_params(uri);
    params["context"] = {{"triggerKind", 2}, {"triggerCharacter", "<"}};
    auto response = client.request("textDocument/completion", params);
    ASSERT_TRUE(response);
    // This check is needed beside the next one: indexing a mutable json with a missing key inserts
    // null, so an error reply without a result would pass the null test as well.
    EXPECT_FALSE(response->contains("error")) << *response;
    EXPECT_TRUE((*response)["result"].is_null()) << *response;
}

TEST_F(FeaturesE2E, FeaturesWithoutAnAnswerGiveNullNotAnError) {
    // Shared by the rows that need just a document. Rows that need more build on a copy through
    // with().
    const json doc = {{"textDocument", text_document(uri)}};
    const json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 0}}}};
    const json item = {{"name", "Start"},
                       {"kind", 1},
                       {"uri", uri},
                       {"range", range},
                       {"selectionRange", range}};
    // A list of pairs rather than a map, because hover and completion also occur with unreadable
    // parameters and the requests should go out in the order written.
    const std::pair<const char*, json> cases[] = {
        {"textDocument/hover", position_params(uri)},
        {"textDocument/definition", position_params(uri)},
        {"textDocument/declaration", position_params(uri)},
        {"textDocument/implementation", position_params(uri)},
        {"textDocument/typeDefinition", position_params(uri)},
        {"textDocument/references", with(position_params(uri), {{"context", {{"includeDeclaration", true}}}})},
        {"textDocument/documentHighlight", position_params(uri)},
        {"textDocument/documentSymbol", doc},
        {"textDocument/semanticTokens/full", doc},
        {"textDocument/codeLens", doc},
        {"textDocument/inlayHint", with(doc, {{"range", range}})},
        {"workspace/symbol", {{"query", "Sta"}}},
        {"textDocument/signatureHelp", position_params(uri)},
        {"textDocument/codeAction",
         with(doc, {{"range", range}, {"context", {{"diagnostics", json::array()}}}})},
        {"textDocument/formatting", with(doc, {{"options", {{"tabSize", 2}, {"insertSpaces", true}}}})},
        {"textDocument/rangeFormatting",
         with(doc, {{"range", range}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}})},
        {"textDocument/onTypeFormatting",
         with(position_params(uri), {{"ch", "]"}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}})},
        {"textDocument/linkedEditingRange", position_params(uri)},
        {"textDocument/prepareRename", position_params(uri)},
        {"textDocument/rename", with(position_params(uri), {{"newName", "Begin"}})},
        {"textDocument/foldingRange", doc},
        {"textDocument/documentLink", doc},
        {"textDocument/selectionRange", with(doc, {{"positions", {{{"line", 0}, {"character", 0}}}}})},
        {"textDocument/prepareCallHierarchy", position_params(uri)},
        {"callHierarchy/incomingCalls", {{"item", item}}},
        {"callHierarchy/outgoingCalls", {{"item", item}}},
        // Parameters a handler cannot read are answered the same way.
        {"textDocument/hover", {{"textDocument", 42}}},
        {"textDocument/completion", json::array()},
    };
    // All rows use one connection, so a request that upset the server would show in the rows after
    // it. A missing reply ends the test, since the next lines dereference it; a wrong reply is
    // recorded with its method name and the loop goes on.
    for (const auto& [method, params] : cases) {
        auto response = client.request(method, params);
        ASSERT_TRUE(response) << method;
        EXPECT_FALSE(response->contains("error")) << method << ": " << *response;
        EXPECT_TRUE((*response)["result"].is_null()) << method << ": " << *response;
    }
}

TEST_F(FeaturesE2E, ResolveOfAnUnknownItemAnswersTheItem) {
    const json item = {{"label", "Start"}, {"documentation", "kept"}, {"data", {{"type", "nothing"}}}};
    auto response = client.request("completionItem/resolve", item);
    ASSERT_TRUE(response);
    // Comparing the whole object catches a dropped "data" or a changed "documentation" too. An
    // error reply fails here as well, because its result would read as null.
    EXPECT_EQ((*response)["result"], item);
}

TEST_F(FeaturesE2E, UnimplementedRequestsAnswerMethodNotFound) {
    const std::pair<const char*, json> cases[] = {
        {"textDocument/semanticTokens/range",
         {{"textDocument", text_document(uri)},
          {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 0}}}}}}},
        {"textDocument/semanticTokens/full/delta", {{"textDocument", text_document(uri)}, {"previousResultId", "1"}}},
        {"textDocument/moniker", position_params(uri)},
        {"codeLens/resolve", {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}}},
        {"workspace/executeCommand", {{"command", "x"}}},
    };
    for (const auto& [method, params] : cases) {
        auto response = client.request(method, params);
        ASSERT_TRUE(response) << method;
        // Fatal, because the two checks below read fields inside the error object.
        ASSERT_TRUE(response->contains("error")) << method << ": " << *response;
        // This is the code JSON-RPC reserves for a method that does not exist, so clients can tell
        // it from a handler that failed.
        EXPECT_EQ((*response)["error"]["code"], -32601) << method;
        EXPECT_EQ((*response)["error"]["message"], "Method not found") << method;
    }
    EXPECT_TRUE(client.wait_stderr_contains("Got a textDocument/moniker request, but it is not implemented"));
    // A notification never gets a reply, so the line on stderr is the one sign here that the
    // server received it and had no handler.
    client.notify("textDocument/willSave", json{{"textDocument", text_document(uri)}, {"reason", 1}});
    EXPECT_TRUE(client.wait_stderr_contains("Got a textDocument/willSave notification, but it is not implemented"));
}

}  // namespace

namespace {

// A Harlowe story indexed from disk: its semantic tokens come back per line
// in UTF-16 columns, and completion (which only SugarCube answers) is null.
TEST(FeaturesIndexedE2E, HarloweSemanticTokensAndNoCompletion) {
    TempDir dir;
    const auto story = std::filesystem::path(dir.path) / "story";
    write_file(story / "story.twee",
               ":: StoryData\n{\"format\": \"Harlowe\", \"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n\n"
               ":: Start\nCafé 😀 [[Go->Next]]\n\n:: Next\n(set: $x to 1)\n");
    const std::string root = "file://" + story.string();
    const std::string uri = root + "/story.twee";
    LspTestClient client(in_dir(dir));
    ASSERT_TRUE(client.request("initialize", initialize_params(root)));
    client.notify("initialized");
    // The fixture above withholds this request; here it releases the first indexing. The format
    // notification is awaited before tokens are requested, so the request comes after the server
    // has settled on Harlowe.
    ASSERT_TRUE(client.request("tolm/clientReady"));
    auto detected = client.wait_for_notification("tolm/formatDetected");
    ASSERT_TRUE(detected);

    auto response = client.request("textDocument/semanticTokens/full", json{{"textDocument", text_document(uri)}});
    ASSERT_TRUE(response);
    const json& result = (*response)["result"];
    // The null accepted in the tests above would be a failure here, and the lines below index into
    // the object. The detected format is printed too, to help explain a null.
    ASSERT_TRUE(result.is_object()) << *response << *detected;
    EXPECT_EQ(result["resultId"], "0") << "files read from disk have version 0";
    const json& data = result["data"];
    // The protocol packs each token into five integers. The loop steps by five and reads ahead
    // from i, so a partial group at the end would take it out of bounds.
    ASSERT_EQ(data.size() % 5, 0u);
    // Decode and look for the link on line 4 after "Café 😀 " (UTF-16 column 8).
    std::uint32_t line = 0, column = 0;
    bool link_found = false;
    for (std::size_t i = 0; i < data.size(); i += 5) {
        const std::uint32_t dl = data[i], ds = data[i + 1];
        column = dl == 0 ? column + ds : ds;
        line += dl;
        // Length 12 is the whole of "[[Go->Next]]", brackets and arrow included. The field after
        // it is an index into the token types the server announces, so reordering those would
        // break this match.
        if (line == 4 && column == 8 && data[i + 2] == 12 && data[i + 3] == 2) link_found = true;
    }
    EXPECT_TRUE(link_found) << result;

    auto completion = client.request("textDocument/completion", position_params(uri));
    ASSERT_TRUE(completion);
    EXPECT_TRUE((*completion)["result"].is_null()) << *completion;
}

}  // namespace
