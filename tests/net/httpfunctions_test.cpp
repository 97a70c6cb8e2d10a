#include "net/httpfunctions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/net/serverclienttest.h"

using namespace testing_servers;

namespace {

constexpr int64_t kStart = 1700000000000;  // the engine's start in these tests, a fixed instant
constexpr int64_t kHour = 3600000;
const double kStartDateTime = FileDateTime(kStart);   // the same instant as the engine holds it

TEST(CacheAge, CountsWholeDaysBeforeTheEngineStarted) {
    struct Case {
        double HoursBefore;
        int32_t Days;
    } cases[] = {
        {0, 0},      {2.3, 0},     {21.5, 0},   {21.7, 1},  {23, 1},        {45.5, 1},
        {45.7, 2},   {24 * 400, 400},
        {-5, 0},     {-48, 0},  // written after the start: fresh, never "minus one day"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.HoursBefore);
        EXPECT_EQ(CacheAgeDays(kStartDateTime, kStartDateTime - c.HoursBefore / 24), c.Days);
    }
}

TEST(CachePath, KeepsCacheFilesInsideTheScriptsFolder) {
    const std::string folder = "/base/cache/grab/";
    struct Case {
        std::string Name;
        std::optional<std::string> Path;
    } cases[] = {
        {"page.html", folder + "page.html"},
        {"day1/page.html", folder + "day1/page.html"},
        {"day1\\ch 2\\page.html", folder + "day1/ch 2/page.html"},
        {"./page.html", folder + "page.html"},
        {"day1/../page.html", folder + "page.html"},
        {"a//b", folder + "a/b"},
        {"...", folder + "..."},
        {"..page", folder + "..page"},
        {"../page.html", std::nullopt},
        {"day1/../../page.html", std::nullopt},
        {"..\\..\\settings\\tavrin.ini", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\windows\\win.ini", std::nullopt},
        {"C:\\page.html", std::nullopt},
        {"c:page.html", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"day1/", std::nullopt},
        {"day1/..", std::nullopt},
        {std::string("a\0/../../x", 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CachePathIn(folder, c.Name), c.Path);
    }
}

TEST(LogTexts, URLsLoseTheirUserInformation) {
    struct Case {
        std::string URL, Shown;
    } cases[] = {
        {"http://ann:s3cret@example.com/x?y=1", "http://example.com/x?y=1"},
        {"https://ann@example.com:8080", "https://example.com:8080"},
        {"http://a@b:c@example.com/", "http://example.com/"},
        {"ann:s3cret@example.com/listings", "example.com/listings"},  // a scheme libcurl guesses
        {"//ann:pw@example.com/x", "//example.com/x"},
        {"http://example.com/mail?to=ann@example.com", "http://example.com/mail?to=ann@example.com"},
        {"/next?u=ann@example.com", "/next?u=ann@example.com"},
        {"http://example.com/a\r\nb\x1b[2J", "http://example.com/a??b?[2J"},
    };
    for (const Case& c : cases) EXPECT_EQ(URLForLog(c.URL), c.Shown) << c.URL;
}

TEST(LogTexts, ErrorPagesShowAShortExcerpt) {
    const std::string longText = std::string(199, 'a') + "\xc3\xa9" + std::string(50, 'b');  // "é" across the cut
    struct Case {
        std::string Body, Shown;
    } cases[] = {
        {"", ""},
        {"Not found\r\n\tbye\x7f", "Not found???bye?"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x') + " ... (201 bytes)"},
        {longText, std::string(199, 'a') + " ... (251 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(BodyExcerpt(c.Body), c.Shown) << c.Body;
}

class HTTPFunctionsTest : public TServerClientTest {
protected:
    void SetUp() override {
        TServerClientTest::SetUp();
        Client.OnStatus = [this](int line, const std::string& text) { Status.push_back(std::to_string(line) + " " + text); };
        Functions.Sleep = [this](uint32_t ms) { Sleeps.push_back(ms); };
    }

    std::string CachePath(const std::string& script, const std::string& file) const {
        return Base.Path() + "cache/" + script + "/" + file;
    }
    void WriteCache(const std::string& script, const std::string& file, const std::string& text, double hoursBefore) {
        const std::string path = CachePath(script, file);
        ASSERT_TRUE(platform::ForceDirectories(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(platform::WriteFileSafely(path, text));
        ASSERT_TRUE(platform::SetFileModifiedMs(path, kStart - static_cast<int64_t>(hoursBefore * kHour)));
    }
    std::optional<std::string> ReadCache(const std::string& script, const std::string& file) const {
        std::string text;
        if (!platform::ReadWholeFile(CachePath(script, file), text)) return std::nullopt;
        return text;
    }
    TPageRequest Request(const std::string& path, const std::string& cacheFile = "", int32_t cacheAge = kAnyCacheAge) {
        TPageRequest r;
        r.URL = Server->URL(path);
        r.ScriptID = "grab";
        r.CacheFile = cacheFile;
        r.CacheAge = cacheAge;
        return r;
    }

    TTempDir Base;
    THTTPFunctions Functions{Client, Base.Path(), kStartDateTime};
    std::vector<std::string> Status;
    std::vector<uint32_t> Sleeps;
};

TEST_F(HTTPFunctionsTest, UsesTheCacheWhileItIsFresh) {
    struct Case {
        const char* Name;
        std::optional<double> HoursBefore;  // age of the cached file; none: no file
        int32_t CacheAge;
        bool Downloads;
        std::string Cached = "cached page";
    } cases[] = {
        {"any age, very old file", 24 * 1000, kAnyCacheAge, false},
        {"age 0 always downloads", 1, 0, true},
        {"age 1, just under 21.6 hours", 21.59, 1, false},
        {"age 1, just over 21.6 hours", 21.61, 1, true},
        {"age 1, 23 hours", 23, 1, true},
        {"age 2, 23 hours", 23, 2, false},
        {"age 0, file from after the start", -5, 0, true},
        {"age 1, file from after the start", -5, 1, false},
        {"negative age other than -1", 1, -2, true},
        {"no file", std::nullopt, kAnyCacheAge, true},
        {"an empty file is no page", 1, kAnyCacheAge, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FetchRaw(Server->URL("/_reset"));
        std::filesystem::remove_all(Base.Path() + "cache");
        if (c.HoursBefore) WriteCache("grab", "p.html", c.Cached, *c.HoursBefore);
        Status.clear();

        const TPageResult r = Functions.Get(Request("/text?body=fresh%20page", "p.html", c.CacheAge));
        EXPECT_EQ(r.Page, c.Downloads ? "fresh page" : "cached page");
        EXPECT_EQ(r.Status, c.Downloads ? 200 : 0);
        EXPECT_EQ(RequestLog(*Server).size(), c.Downloads ? 1u : 0u);
        EXPECT_EQ(ReadCache("grab", "p.html"), r.Page);
        // Announced on status line 3 whether the page comes from the cache or not.
        EXPECT_EQ(Status, std::vector<std::string>{"3 Downloading " + Server->URL("/text?body=fresh%20page") + " ..."});
    }
}

TEST_F(HTTPFunctionsTest, ReturnsPageAndStatusForEachAnswer) {
    struct Case {
        const char* Path;
        bool Post;
        std::string Page;
        int32_t Status;
        bool Cached;
        std::string LogLine;  // "%u" stands for the URL
    } cases[] = {
        {"/text?body=hello", false, "hello", 200, true, ""},
        {"/text?body=hello", true, "hello", 200, true, ""},
        {"/text?body=", false, "", 200, false, ""},
        {"/status?code=404&body=gone%20away", false, "", 404, false,
         "HTTP Protocol error(404) downloading \"%u\" : gone away"},
        {"/status?code=404&body=gone", true, "", 404, false, "HTTP Protocol error(404) downloading \"%u\" : gone"},
        {"/redirect?code=302&to=http://x.invalid/y", false, "http://x.invalid/y", 302, true,
         "debug: Redirecting to: http://x.invalid/y"},
        {"/redirect?code=303&to=/next", false, "/next", 303, true, "debug: Redirecting to: /next"},
        {"/redirect?code=307&to=/next", false, "/next", 307, true, "debug: Redirecting to: /next"},
        {"/redirect?code=301&to=/next", false, "", 301, false, "HTTP Protocol error(301) downloading \"%u\" : moved"},
        {"/redirect?code=302&to=/next", true, "", 302, false, "HTTP Protocol error(302) downloading \"%u\" : moved"},
        {"/redirect?code=302", false, "/", 302, true, "debug: Redirecting to: /"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + (c.Post ? " post" : " get"));
        std::filesystem::remove_all(Base.Path() + "cache");
        Log.clear();
        const TPageRequest request = Request(c.Path, "page.html", 0);
        const TPageResult r = c.Post ? Functions.Post(request, "q=1") : Functions.Get(request);
        EXPECT_EQ(r.Page, c.Page);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(ReadCache("grab", "page.html"), c.Cached ? std::optional<std::string>(c.Page) : std::nullopt);
        std::string line = c.LogLine;
        if (const size_t at = line.find("%u"); at != std::string::npos) line.replace(at, 2, request.URL);
        EXPECT_EQ(Log, line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
    }
}

TEST_F(HTTPFunctionsTest, LogsURLsWithoutCredentialsAndErrorPagesInShort) {
    const std::string hostURL = Server->URL("");
    const std::string withUser = "http://ann:s3cret@" + hostURL.substr(7);  // "http://" replaced
    const std::string longPage = std::string(20000, 'e');
    struct Case {
        std::string Path;
        std::string Page;
        std::string LogLine;  // "%u" stands for the URL without credentials
    } cases[] = {
        {"/status?code=500&body=" + longPage, "",
         "HTTP Protocol error(500) downloading \"%u\" : " + std::string(200, 'e') + " ... (20000 bytes)"},
        {"/status?code=404&body=line%0D%0AFake%20entry", "", "HTTP Protocol error(404) downloading \"%u\" : line??Fake entry"},
        {"/close", "", "Error downloading \"%u\" : "},  // the start of the line: the reason follows
        {"/redirect?to=http://bob:pw@elsewhere.invalid/y", "http://bob:pw@elsewhere.invalid/y",
         "debug: Redirecting to: http://elsewhere.invalid/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.substr(0, 60));
        Log.clear();
        Status.clear();
        TPageRequest request = Request("");
        request.URL = withUser + c.Path;
        EXPECT_EQ(Functions.Get(request).Page, c.Page);
        std::string line = c.LogLine;
        if (const size_t at = line.find("%u"); at != std::string::npos) line.replace(at, 2, hostURL + c.Path);
        ASSERT_EQ(Log.size(), 1u);
        EXPECT_EQ(c.Path == "/close" ? Log[0].substr(0, line.size()) : Log[0], line);
        EXPECT_EQ(Status, std::vector<std::string>{"3 Downloading " + hostURL + c.Path + " ..."});
    }
}

TEST_F(HTTPFunctionsTest, ServesACachedRedirectAsItsLocation) {
    ASSERT_EQ(Functions.Get(Request("/redirect?code=302&to=/moved", "r.html")).Status, 302);
    const TPageResult again = Functions.Get(Request("/redirect?code=302&to=/moved", "r.html"));
    EXPECT_EQ(again.Page, "/moved");
    EXPECT_EQ(again.Status, 0);
}

TEST_F(HTTPFunctionsTest, CountsDownloadedBytesAndSuccessfulDownloads) {
    Functions.Get(Request("/page?size=1000", "a.html"));
    Functions.Get(Request("/page?size=1000", "a.html"));  // from the cache
    Functions.Get(Request("/status?code=404&body=nothing"));
    Functions.Post(Request("/page?size=234"), "x");
    Functions.Get(Request("/redirect?to=/x"));
    EXPECT_EQ(Client.BytesDownloaded, 1234);
    EXPECT_EQ(Client.Downloads, 2);
}

TEST_F(HTTPFunctionsTest, RetriesTimedOutAttempts) {
    TBlackhole blackhole;
    struct Case {
        const char* Name;
        std::string URL;
        int32_t MaxRetries, RetryDelay;
        std::vector<std::string> Lines;
        std::vector<uint32_t> Sleeps;
        std::string Page;
        int32_t Status;
        size_t Requests;
    } cases[] = {
        {"never answers", Server->URL("/hang"), 3, 250,
         {"Read timed out retrying 3 more times in 250 ms", "Read timed out retrying 2 more times in 250 ms",
          "Read timed out retrying 1 more times in 250 ms", "Read timed out retrying 0 more times in 250 ms"},
         {250, 250, 250}, "", -1, 4},
        {"never connects", blackhole.URL("/x"), 1, 40,
         {"Connect timed out retrying 1 more times in 40 ms", "Connect timed out retrying 0 more times in 40 ms"},
         {40}, "", -1, 0},
        {"answers the third attempt", Server->URL("/flaky?key=k1&fails=2"), 3, 0,
         {"Read timed out retrying 3 more times in 0 ms", "Read timed out retrying 2 more times in 0 ms"},
         {}, "flaky page after 2 failures", 200, 3},
        {"negative retries still try once", Server->URL("/hang"), -4, -100,
         {"Read timed out retrying 0 more times in 0 ms"}, {}, "", -1, 1},
    };
    Client.Settings.ReadTimeout = 150;
    Client.Settings.ConnectTimeout = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FetchRaw(Server->URL("/_reset"));
        std::filesystem::remove_all(Base.Path() + "cache");
        Log.clear();
        Sleeps.clear();
        Client.Settings.MaxRetries = c.MaxRetries;
        Client.Settings.RetryDelay = c.RetryDelay;
        TPageRequest request = Request("", "retry.html");
        request.URL = c.URL;
        const TPageResult r = Functions.Get(request);
        EXPECT_EQ(Log, c.Lines);
        EXPECT_EQ(Sleeps, c.Sleeps);
        EXPECT_EQ(r.Page, c.Page);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(RequestLog(*Server).size(), c.Requests);
        EXPECT_EQ(ReadCache("grab", "retry.html").has_value(), !c.Page.empty());
    }
}

TEST_F(HTTPFunctionsTest, ReportsOtherFailuresWithTheirReason) {
    Client.Settings.MaxRetries = 3;
    const TPageRequest request = Request("/close", "closed.html");
    const TPageResult r = Functions.Get(request);
    EXPECT_EQ(r.Page, "");
    EXPECT_EQ(r.Status, -1);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].rfind("Error downloading \"" + request.URL + "\" : ", 0), 0u) << Log[0];
    EXPECT_GT(Log[0].size(), ("Error downloading \"" + request.URL + "\" : ").size());
    EXPECT_TRUE(Sleeps.empty());
    EXPECT_FALSE(ReadCache("grab", "closed.html"));
}

TEST_F(HTTPFunctionsTest, RefusesCacheFilesOutsideTheScriptsFolder) {
    struct Case {
        std::string CacheFile;
        std::string Written;  // relative to the base folder; empty: nothing written
    } cases[] = {
        {"day1/ch2/p.html", "cache/grab/day1/ch2/p.html"},
        {"day1\\ch3\\p.html", "cache/grab/day1/ch3/p.html"},
        {"../other/p.html", ""},
        {"../../escaped.html", ""},
        {Base.Path() + "absolute.html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CacheFile);
        std::filesystem::remove_all(Base.Path() + "cache");
        Log.clear();
        const TPageResult r = Functions.Get(Request("/text?body=page%20text", c.CacheFile));
        EXPECT_EQ(r.Page, "page text");
        EXPECT_EQ(r.Status, 200);
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Base.Path()))
            files += entry.is_regular_file();
        if (c.Written.empty()) {
            EXPECT_EQ(files, 0u);
            EXPECT_EQ(Log, std::vector<std::string>{"Cache file \"" + c.CacheFile +
                                                     "\" refused: it must lie inside the script's cache folder"});
        } else {
            EXPECT_EQ(files, 1u);
            std::string text;
            EXPECT_TRUE(platform::ReadWholeFile(Base.Path() + c.Written, text));
            EXPECT_EQ(text, "page text");
            EXPECT_TRUE(Log.empty());
        }
    }
}

TEST_F(HTTPFunctionsTest, GoesOnWhenTheCacheCannotBeWritten) {
    ASSERT_TRUE(platform::WriteFileSafely(Base.Path() + "cache", "a file where the folder should be"));
    const TPageResult r = Functions.Get(Request("/text?body=still%20here", "p.html"));
    EXPECT_EQ(r.Page, "still here");
    EXPECT_EQ(r.Status, 200);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].rfind("Cache file \"" + CachePath("grab", "p.html") + "\" not written: ", 0), 0u) << Log[0];
}

TEST_F(HTTPFunctionsTest, ReplacesACachedPageWholeAndLeavesNoTemporaryFile) {
    WriteCache("grab", "p.html", std::string(5000, 'o'), 48);
    ASSERT_EQ(Functions.Get(Request("/text?body=short", "p.html", 1)).Page, "short");
    EXPECT_EQ(ReadCache("grab", "p.html"), "short");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(CachePath("grab", "")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"p.html"});
}

TEST_F(HTTPFunctionsTest, UsesTheNoneFolderWithoutAScript) {
    TPageRequest request = Request("/text?body=anon", "anon.html");
    request.ScriptID.reset();
    ASSERT_EQ(Functions.Get(request).Status, 200);
    EXPECT_EQ(ReadCache("none", "anon.html"), "anon");
    EXPECT_EQ(Functions.CacheFolder(std::nullopt), Base.Path() + "cache/none/");
}

TEST_F(HTTPFunctionsTest, CleansTheCacheByAge) {
    struct Case {
        std::optional<std::string> Script;
        int32_t MaxDays;
        std::vector<std::string> Left;  // of grab's files, then none's
    } cases[] = {
        {"grab", 0, {"none/n.html"}},
        {"grab", 1, {"grab/fresh.html", "grab/future.html", "none/n.html"}},
        {"grab", 3, {"grab/fresh.html", "grab/future.html", "grab/sub/day2.html", "none/n.html"}},
        {"grab", 100, {"grab/fresh.html", "grab/future.html", "grab/sub/day2.html", "grab/sub/day4.html", "none/n.html"}},
        {std::nullopt, 0,
         {"grab/fresh.html", "grab/future.html", "grab/sub/day2.html", "grab/sub/day4.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script.value_or("(none)") + " " + std::to_string(c.MaxDays));
        std::filesystem::remove_all(Base.Path() + "cache");
        WriteCache("grab", "fresh.html", "x", 1);
        WriteCache("grab", "future.html", "x", -30);
        WriteCache("grab", "sub/day2.html", "x", 47);
        WriteCache("grab", "sub/day4.html", "x", 24 * 4);
        WriteCache("none", "n.html", "x", 24 * 9);
        Functions.CleanCache(c.Script, c.MaxDays);
        std::vector<std::string> left;
        for (const char* name : {"grab/fresh.html", "grab/future.html", "grab/sub/day2.html", "grab/sub/day4.html",
                                 "none/n.html"})
            if (platform::FileExists(Base.Path() + "cache/" + name)) left.push_back(name);
        EXPECT_EQ(left, c.Left);
    }
}

TEST_F(HTTPFunctionsTest, SharesCookiesAndHeadersBetweenScripts) {
    TPageRequest first = Request("/setcookie?visitor=42");
    first.ScriptID = "one";
    ASSERT_EQ(Functions.Get(first).Status, 200);
    TPageRequest second = Request("/cookies");
    second.ScriptID = "two";
    EXPECT_EQ(Functions.Get(second).Page, "visitor=42");

    Functions.SetAcptEnc("gzip");
    const TPageResult zipped = Functions.Get(Request("/gzip?body=listings", "z.gz"));
    EXPECT_EQ(zipped.Page.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(ReadCache("grab", "z.gz"), zipped.Page);  // cached as received
    EXPECT_EQ(RequestLog(*Server).back().Header("accept-encoding"), "gzip");
}

TEST_F(HTTPFunctionsTest, TakesEachCallsCredentials) {
    TPageRequest request = Request("/basic?user=u&pass=p");
    request.Username = "u";
    request.Password = "p";
    EXPECT_EQ(Functions.Get(request).Status, 200);
    EXPECT_EQ(Client.Settings.WebUsername, "u");
    request.Username.clear();
    request.Password.clear();
    EXPECT_EQ(Functions.Get(request).Status, 401);  // cleared when not given
    EXPECT_EQ(Client.Settings.WebUsername, "");
}

TEST_F(HTTPFunctionsTest, WaitsBetweenAttemptsInSlicesThatKeepTheCallerAlive) {
    int idles = 0;
    Client.OnIdle = [&] { ++idles; };
    Functions.WaitKeepingAlive(250);   // 100 + 100 + 50 ms
    EXPECT_EQ(idles, 3);
}

}  // namespace
