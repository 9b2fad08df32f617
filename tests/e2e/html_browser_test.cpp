// The HTML page in a real browser: headless Chromium loads a generated page inside a small
// checking page, which reads back the text a reader sees and follows every navigation link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/html_report.h"
#include "unit/output_files.h"

namespace {

// Reads the page's visible text (innerText) line by line, then for every navigation link: the
// number of anchors of its name, the heading after the anchor, and whether clicking the link
// scrolled the anchor to the top of the view (or as far as the page goes). The checking page is
// windows-1252, which a frame without its own declaration would take over: so UTF-8 names read
// right only when the page declares its character set itself.
const char* const CHECKING_PAGE = R"(<!DOCTYPE html>
<html><head><meta charset="windows-1252"></head><body>
<iframe id="page" src="page.html" style="width:800px;height:240px"></iframe>
<pre id="result">not run</pre>
<script>
const lines = [];
const frame = document.getElementById('page');
function wait(ms) { return new Promise(done => setTimeout(done, ms)); }
async function check() {
  const view = frame.contentWindow, doc = frame.contentDocument;
  for (const line of doc.body.innerText.split('\n')) lines.push('TEXT\t' + line.trim());
  for (const link of [...doc.querySelectorAll('a[href^="#"]')]) {
    const name = link.getAttribute('href').slice(1);
    const anchors = doc.querySelectorAll('a[name="' + name + '"]');
    let heading = '', landed = 0;
    if (anchors.length == 1) {
      heading = anchors[0].nextElementSibling ? anchors[0].nextElementSibling.textContent : '';
      view.scrollTo(0, 0);
      await wait(20);
      link.click();
      await wait(50);
      const top = anchors[0].getBoundingClientRect().top;
      const last = doc.documentElement.scrollHeight - view.innerHeight;
      const at_end = Math.abs(view.scrollY - last) <= 1;
      landed = view.scrollY > 0 &&
               (Math.abs(top) <= 1 || (at_end && top >= 0 && top < view.innerHeight)) ? 1 : 0;
    }
    lines.push(['LINK', link.textContent, anchors.length, heading, landed].join('\t'));
  }
  document.getElementById('result').textContent = lines.join('\n');
}
frame.addEventListener('load', check);
</script></body></html>
)";

std::string find_chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Runs the browser on the checking page and returns what --dump-dom printed.
std::string run_browser(const std::string& browser, const ScratchFolder& folder) {
    std::vector<std::string> args = {browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--allow-file-access-from-files",
                                     "--virtual-time-budget=20000",
                                     "--user-data-dir=" + folder.file("profile"),
                                     "--dump-dom",
                                     "file://" + folder.file("check.html")};
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    std::string output_path = folder.file("dom.txt");
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return "browser timed out";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(output_path);
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        bool replaced = false;
        for (auto [entity, plain] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}) {
            if (text.compare(pos, std::strlen(entity), entity) == 0) {
                out += plain;
                pos += std::strlen(entity) - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[pos];
    }
    return out;
}

struct BrowserView {
    std::vector<std::string> text_lines;
    std::vector<std::vector<std::string>> links;  // label, anchors, heading, landed
};

BrowserView view_in_browser() {
    ScratchFolder folder;
    OutputFile out;
    EXPECT_EQ(open_output_file(out, folder.file("page.html")), 1);
    write_html_report(out);
    EXPECT_EQ(close_output_file(out), 1);
    write_file(folder.file("check.html"), CHECKING_PAGE);
    std::string browser = find_chromium();
    if (browser.empty()) {
        ADD_FAILURE() << "chromium is not installed (scripts/deps.sh installs it)";
        return {};
    }
    std::string dom = run_browser(browser, folder);
    size_t start = dom.find("<pre id=\"result\">");
    size_t end = dom.find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no result from the browser:\n" << dom.substr(0, 2000);
        return {};
    }
    start += std::strlen("<pre id=\"result\">");
    BrowserView view;
    std::istringstream lines(unescape(dom.substr(start, end - start)));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (line.starts_with("TEXT\t")) view.text_lines.push_back(line.substr(5));
        if (line.starts_with("LINK\t")) view.links.emplace_back(fields.begin() + 1, fields.end());
    }
    return view;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void expect_every_track_once_and_every_link_lands(const BrowserView& view) {
    for (const TrackNode* node = app.track_head; node; node = node->next) {
        const char* primary = app.sort_method == SORT_BY_ARTIST ? node->artist : node->title;
        const char* secondary = app.sort_method == SORT_BY_ARTIST ? node->title : node->artist;
        std::string entry = trimmed(std::string(primary) + " - " + secondary);
        EXPECT_EQ(std::count(view.text_lines.begin(), view.text_lines.end(), entry), 1) << entry;
    }
    std::vector<std::string> labels;
    for (const auto& link : view.links) {
        ASSERT_EQ(link.size(), 4u);
        labels.push_back(link[0]);
        std::string label = link[0].substr(1, link[0].size() - 2);
        EXPECT_EQ(link[1], "1") << link[0] << ": anchors of its name";
        EXPECT_EQ(link[2], "- " + label + " -") << link[0];
        EXPECT_EQ(link[3], "1") << link[0] << " did not land on its section";
    }
    std::vector<std::string> expected = {"[0-9]"};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        expected.push_back({'[', letter, ']'});
    expected.push_back("[Other]");
    EXPECT_EQ(labels, expected);
}

// Names that the page must escape, a lower-case first letter, an empty title, a first "~"
// that only "- Other -" lists and an accented one listed under its letter; several tracks
// share a section.
TEST(HtmlInBrowser, TitleOrderPageShowsEveryTrackOnceAndEveryLinkLands) {
    TestList list{
        {"", "Empty Title Band"},    {"(Intro)", "Opener"},          {"1999", "Prince"},
        {"<b>Bold</b>", "Tag Band"}, {"abba song", "Lower Case"},    {"Apple & <Pear>", "Q\"uote"},
        {"Mamma Mia", "ABBA"},       {"Money", "Pink Floyd"},        {"Zoo", "Keeper"},
        {"~Tilde", "Other Band"},    {"\xC3\x89mile", "UTF-8 First"}};
    expect_every_track_once_and_every_link_lands(view_in_browser());
}

TEST(HtmlInBrowser, ArtistOrderPageShowsEveryTrackOnceAndEveryLinkLands) {
    TestList list{{{"No Artist", ""},
                   {"Rubber Bullets", "10cc"},
                   {"Waterloo", "ABBA & Co"},
                   {"<Poison>", "abc"},
                   {"Peaches", "Zappa"},
                   {"Wave", "~Tilde"},
                   {"Nordic", "\xC3\x98rjan"}},
                  SORT_BY_ARTIST};
    expect_every_track_once_and_every_link_lands(view_in_browser());
}

}  // namespace

namespace {

// The heading of the section a reader finds `entry` in: the last "- X -" line above it.
std::string section_shown(const BrowserView& view, const std::string& entry) {
    std::string heading = "(none)";
    for (const std::string& line : view.text_lines) {
        if (line.size() >= 4 && line.starts_with("- ") && line.ends_with(" -")) heading = line;
        if (line == entry) return heading;
    }
    return "(not shown)";
}

}  // namespace

// Names from every language as a reader sees them: accented first letters in NFC and NFD and
// letters without a decomposition under the letter a reader looks under, other scripts in
// "- Other -", every name shown as it is.
TEST(HtmlInBrowser, AccentedNamesShowUnderTheirLetters) {
    TestList list{{"\xC3\x89"
                   "dith",
                   "Piaf"},
                  {"E\xCC\x80"
                   "cole",
                   "NFD"},
                  {"\xC3\x93lafur", "Arnalds"},
                  {"\xC3\x91"
                   "and\xC3\xBA",
                   "Tilde"},
                  {"\xC3\x98resund", "Stroke"},
                  {"\xC3\x86on", "Ligature"},
                  {"\xC3\x9F"
                   "ad",
                   "Sharp S"},
                  {"\xC5\x81\xC3\xB3"
                   "d\xC5\xBA",
                   "Stroke"},
                  {"\xC3\x9Eing", "Thorn"},
                  {"Zoo", "Keeper"},
                  {"\xE5\x9D\x82\xE6\x9C\xAC", "CJK"},
                  {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "Cyrillic"}};
    BrowserView view = view_in_browser();
    expect_every_track_once_and_every_link_lands(view);
    const struct {
        std::string entry;
        std::string section;
    } expected[] = {
        {"\xC3\x89"
         "dith - Piaf",
         "- E -"},
        {"E\xCC\x80"
         "cole - NFD",
         "- E -"},
        {"\xC3\x93lafur - Arnalds", "- O -"},
        {"\xC3\x91"
         "and\xC3\xBA - Tilde",
         "- N -"},
        {"\xC3\x98resund - Stroke", "- O -"},
        {"\xC3\x86on - Ligature", "- A -"},
        {"\xC3\x9F"
         "ad - Sharp S",
         "- S -"},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA - Stroke",
         "- L -"},
        {"\xC3\x9Eing - Thorn", "- T -"},
        {"Zoo - Keeper", "- Z -"},
        {"\xE5\x9D\x82\xE6\x9C\xAC - CJK", "- Other -"},
        {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - Cyrillic", "- Other -"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(section_shown(view, e.entry), e.section) << e.entry;
}
