// The command server's pages against hand-written bytes: all jobs in mixed states, one job, an id
// without a job, the unreachable main window, the prepare page and the help page; job texts and
// the host are escaped.
#include "control/server/ServerPages.h"
#include "control/server/ServerRequest.h"
#include "foundation/VersionTexts.h"
#include "tests/control/CommandServerSupport.h"

#include <gtest/gtest.h>

namespace {

// The document type lines that open every page.
const std::string kHeader = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"\n"
                            "\t\t\t\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";

// The closing rows every page ends with: "can accept", the version row and the end tags.
std::string End() {
    return "<tr><td>can accept</td><td>yes</td></tr><tr><td>version</td><td>" +
           std::string(gGetProductVersionText().GetString()) +
           "</td></tr></table>\n</body>\n</html>\n";
}

std::string Status(const char* query, std::uint64_t id, LRESULT result = 0,
                   const TJobStatusMap& jobs = testsupport::gExampleJobs(),
                   const char* host = "127.0.0.1") {
    TServerRequest request;
    ParseServerRequest(query, request);
    return RenderStatusReport({&request, host, 5885}, id, result, jobs);
}

const std::string kStatusTop = kHeader +
                               "<html>\n<title>varkon status report</title>\n"
                               "<body>\n<table border=\"1\" width=\"80%\">\n";

TEST(ServerPagesTest, TheAllJobsPageListsTheStatesInTheirOrder) {
    const std::string h = "<a href=\"http://127.0.0.1:5885/?";
    // The rows come in the order running, paused, finished. Each row shows the count, then each id
    // with its links. A running job links stop and pause, a paused job links start and stop, and a
    // finished job links only its status.
    const std::string expected =
        kStatusTop + "\t<caption>job status: &lt;all&gt;</caption>\n" +
        "<tr><td>running</td><td>#2: " + h + "status&id=4\">4</a>" + h + "stop&id=4\">[stop]</a>" +
        h + "pause&id=4\">[pause]</a>; " + h + "status&id=9\">9</a>" + h +
        "stop&id=9\">[stop]</a>" + h + "pause&id=9\">[pause]</a></td></tr>" +
        "<tr><td>paused</td><td>#1: " + h + "status&id=7\">7</a>" + h + "start&id=7\">[start]</a>" +
        h + "stop&id=7\">[stop]</a></td></tr>" + "<tr><td>finished</td><td>#1: " + h +
        "status&id=2\">2</a></td></tr>" + End();
    EXPECT_EQ(Status("status&id=0", 0), expected);
    // With no jobs the caption is still written, but there are no state rows.
    EXPECT_EQ(Status("status&id=0", 0, 0, {}),
              kStatusTop + "\t<caption>job status: &lt;all&gt;</caption>\n" + End())
        << "no jobs";
}

// The job map keeps ids in ascending order however it is filled, and the page is written in
// blocks: a host longer than a block and ids of every length must come out whole.
TEST(ServerPagesTest, TheAllJobsPageHoldsWhateverTheFillingOrderHostAndIdLengths) {
    const TJobStatusMap example = testsupport::gExampleJobs();
    TJobStatusMap reversed;
    // The map is filled from the highest id down, yet iteration still gives ascending ids.
    for (auto it = example.end(); it != example.begin();) {
        --it;
        reversed.emplace(it->first, it->second);
    }
    TJobStatusRecord other;
    other.mnState = 8;
    // emplace on an id already held keeps the old record, so the record with state 8 is dropped.
    EXPECT_FALSE(reversed.emplace(9, other).second) << "a held record is kept";
    // A hint at the end with a smaller id still puts 3 in its sorted place.
    EXPECT_EQ(reversed.try_emplace(reversed.end(), 3)->first, 3u) << "an id below the last one";
    std::vector<std::uint64_t> order;
    for (const auto& [id, record] : reversed)
        order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 3, 4, 5, 7, 9}));
    EXPECT_EQ(reversed.count(3), 1u);
    EXPECT_EQ(reversed.count(6), 0u);
    EXPECT_EQ(reversed.find(6), reversed.end());
    // The record for job 3 keeps its default fields and appears in no row, so the page equals the
    // one for the example jobs.
    EXPECT_EQ(Status("status&id=0", 0, 0, reversed), Status("status&id=0", 0)) << "job 3 is in no row";

    const std::string host(100, 'h');
    std::string expected = Status("status&id=0", 0);
    // Each occurrence of the loopback host is swapped for the 100-character host. The search goes
    // on after the inserted text.
    for (std::size_t at = expected.find("127.0.0.1"); at != std::string::npos;
         at = expected.find("127.0.0.1", at + host.size()))
        expected.replace(at, 9, host);
    EXPECT_EQ(Status("status&id=0", 0, 0, example, host.c_str()), expected);

    TJobStatusMap lengths;
    // The ids have 1, 1, 2, 5, 7 and 20 digits. The last is the largest 64-bit value.
    const std::vector<std::uint64_t> ids = {1, 9, 10, 99999, 1000000, 18446744073709551615ULL};
    for (std::uint64_t id : ids) {
        lengths[id].mnId = id;
        // State 3 is "running" in the names table below, so all six ids land in one row.
        lengths[id].mnState = 3;
    }
    std::string row = "<tr><td>running</td><td>#6: ";
    for (std::uint64_t id : ids) {
        const std::string n = std::to_string(id), h = "<a href=\"http://127.0.0.1:5885/?";
        row += (id == 1 ? "" : "; ") + h + "status&id=" + n + "\">" + n + "</a>" + h + "stop&id=" + n +
               "\">[stop]</a>" + h + "pause&id=" + n + "\">[pause]</a>";
    }
    EXPECT_EQ(Status("status&id=0", 0, 0, lengths),
              kStatusTop + "\t<caption>job status: &lt;all&gt;</caption>\n" + row + "</td></tr>" + End());
}

TEST(ServerPagesTest, OneJobNotFoundAndUnreachable) {
    EXPECT_EQ(Status("status&id=7", 7),
              kStatusTop + "\t<caption>job status: &lt;7&gt; (/w/seven.sp)</caption>\n" +
                  "<tr><td>status</td><td>paused</td></tr>\n" +
                  "<tr><td>completeness</td><td>40</td></tr>" +
                  "<tr><td>stage</td><td>transient 40%</td></tr>" +
                  "<tr><td>queued time</td><td>10:00:00 June 14, 2021</td></tr>" +
                  "<tr><td>start time</td><td>10:00:01 June 14, 2021</td></tr>" +
                  "<tr><td>stop time</td><td></td></tr>" + End());
    // The caption keeps the query's own text "0042", and an id without a job reads "not found".
    EXPECT_EQ(Status("status&id=0042", 42),
              kStatusTop + "\t<caption>job status: &lt;0042&gt;</caption>\n" +
                  "<tr><td>status</td><td>not found</td></tr>\n" + End());
    // A nonzero result from the main window gives only an error row, with no caption.
    EXPECT_EQ(Status("status&id=0", 0, -1),
              kStatusTop + "<tr><td>error:</td><td>-1</td></tr>" + End());
}

TEST(ServerPagesTest, JobTextsAndTheHostAreEscaped) {
    TJobStatusMap jobs = testsupport::gExampleJobs();
    jobs[7].msInput = "/w/<b>&\"x\".sp";
    jobs[7].msStage = "<script>";
    const std::string one = Status("status&id=7", 7, 0, jobs);
    // The input and stage texts are escaped inside the caption and the cells.
    EXPECT_NE(one.find("(/w/&lt;b&gt;&amp;&quot;x&quot;.sp)</caption>"), std::string::npos) << one;
    EXPECT_NE(one.find("<td>stage</td><td>&lt;script&gt;</td>"), std::string::npos) << one;
    // The host goes into every link. Here it holds quotes and a tag, which must come out escaped.
    const std::string all = Status("status&id=0", 0, 0, jobs, "h\"><i>");
    EXPECT_EQ(all.find("<i>"), std::string::npos) << all;
    EXPECT_NE(all.find("http://h&quot;&gt;&lt;i&gt;:5885/?status&id=7"), std::string::npos);
    // The single quote is left as it is. Only &, <, > and the double quote are replaced.
    EXPECT_EQ(gHtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
}

TEST(ServerPagesTest, StateNames) {
    const char* names[] = {"unknown", "queued",  "unknown",  "running", "paused", "wait to stop",
                           "stopped", "finished", "failed", "removing", "unknown"};
    // The names are indexed by state. State 2 and anything from 10 on read "unknown".
    for (std::uint32_t state = 0; state < 11; ++state)
        EXPECT_EQ(JobStateName(state), names[state]) << state;
}

TEST(ServerPagesTest, PreparePages) {
    const std::string top = kHeader + "<html>\n<title>varkon prepare report</title>\n" +
                            "<body>\n<table border=\"1\" width=\"80%\">\n";
    EXPECT_EQ(BuildPrepareReport(12), top + "\t<caption>job reserved: &lt;12&gt;</caption>\n" +
                                          "<tr><td>id</td><td>12</td></tr>" + End());
    // An id of zero gives the "can not be reserved" caption, but the id row is still written.
    EXPECT_EQ(BuildPrepareReport(0), top + "\t<caption>job can not be reserved</caption>\n" +
                                         "<tr><td>id</td><td>0</td></tr>" + End());
}

TEST(ServerPagesTest, HelpPage) {
    const std::string item = "\n\t<li><b>";
    const std::string example = "<br/>Example: <pre>http://127.0.0.1:5885/?";
    const std::string expected =
        kHeader + "\n<html><body>\n<h1>Varkon server command help.</h1>" +
        "\n<div>To communicate with Plexar, Varkon server implements standard http protocol." +
        "Thus it is possible to query Varkon server state using standard browser (Chrome, Firefox, "
        "IE, etc).<br/>" +
        "The following commands are currently supported by Varkon:</br>\n<ol>" + item +
        "Server status:</b><br/>This command queries server status, server responses with list of "
        "jobs known to the Varkon and their status. Every job is assigned unique id, that can be "
        "used to control an individual job." +
        example + "status&id=0</pre></li>" + item +
        "Start job:</b><br/>This command starts/resumes the job with NN id." + example +
        "start&id=NN</pre></li>" + item + "Stop job:</b><br/>This commnad stops the job with NN id." +
        example + "stop&id=NN</pre></li>" + item +
        "Pause job:</b><br/>This commnad pausess the job with NN id." + example +
        "pause&id=NN</pre></li>" + "\n</ol>\n</div>\n</body></html>\n";
    // The help page is compared byte for byte against the text above.
    EXPECT_EQ(BuildServerHelp(), expected);
}

} // namespace
