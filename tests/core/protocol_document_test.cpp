// The protocol document is what clients are written from: every command of
// the table and every error code is in it, and it names nothing the server
// does not know.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "control/control_command.h"

using namespace qsr::control;

namespace {

std::string Document() {
    const auto path = std::filesystem::path(QSR_DOC_DIR) / "remote-control.md";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// The rows of the table whose header row is `header`: the first column's
// code, for rows that start with one.
std::set<std::string> TableCodes(const std::string& text, const std::string& header) {
    std::set<std::string> codes;
    const std::size_t at = text.find(header);
    if (at == std::string::npos) return codes;
    std::istringstream lines(text.substr(at));
    std::string line;
    std::getline(lines, line);  // the header
    std::getline(lines, line);  // |---|
    const std::regex row(R"(^\| `([a-z_]+)` \|)");
    while (std::getline(lines, line) && line.rfind("|", 0) == 0) {
        std::smatch m;
        if (std::regex_search(line, m, row)) codes.insert(m[1].str());
    }
    return codes;
}

}  // namespace

TEST(ProtocolDocument, ListsEveryErrorCodeAndNoOther) {
    const std::string doc = Document();
    ASSERT_FALSE(doc.empty());
    std::set<std::string> codes;
    // Every code after None; past the last one the name falls back to "internal".
    for (int c = 1; c < 1000; ++c) {
        const std::string name = ErrorCodeName(static_cast<ErrorCode>(c));
        if (c > static_cast<int>(ErrorCode::Internal) && name == "internal") break;
        codes.insert(name);
    }
    EXPECT_EQ(TableCodes(doc, "| code | meaning |"), codes);
}

TEST(ProtocolDocument, NamesEveryCommandInBothProtocolsAndNoOther) {
    const std::string doc = Document();
    const std::set<std::string> jsonInDoc = Matches(doc, R"re("command":"([a-z_]+)")re");
    const std::set<std::string> oscInDoc = Matches(doc, R"(`/qsr/([a-z_/]+?)[` ])");
    for (const CommandEntry& c : CommandTable()) {
        EXPECT_TRUE(jsonInDoc.count(c.json)) << "JSON command " << c.json << " is not in the document";
        if (c.osc) {
            EXPECT_TRUE(oscInDoc.count(c.osc)) << "OSC address /qsr/" << c.osc << " is not in the document";
        }
    }
    for (const std::string& name : jsonInDoc)
        EXPECT_NE(FindJsonCommand(name), nullptr) << "the document names a JSON command \"" << name
                                                  << "\" the server does not know";
}
