/*
 * Carries out TUrlClient's requests through the protocol library's client and follows redirects
 * itself, one hop at a time. Each hop gets a fresh client and what is left of one common deadline,
 * then either delivers the body or supplies the next address.
 */
#include "Net.UrlClient.h"

#include "Wirrel.Http.Tls.h"

#include "Os.Time.h"

#include <algorithm>
#include <climits>

namespace tallyra {

namespace {

bool IsRedirect(int32_t Status)
{
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

std::string Compose(const TUrlParts& Parts)
{
    return std::string(Parts.Secure ? "https://" : "http://") + Parts.Host + ":" + std::to_string(Parts.Port) +
           Parts.Path;
}

} // namespace

bool TUrlClient::PlatformRequest(const std::string& Method, const TUrlParts& Parts, const std::string& Body,
                                 std::string& Output)
{
    std::string Url = Compose(Parts);
    std::string Verb = Method;
    // Set once for all hops: a Timeout of 15 gives 4 * 15 * 1000 = 60000 ms in total, however many
    // redirects follow.
    const uint64_t Deadline = platform::MonotonicMs() + uint64_t(DeadlineMs());
    // As many hops as WinHTTP's default limit.
    for (int Hop = 0; Hop <= 10; ++Hop) {
        const uint64_t Now = platform::MonotonicMs();
        wirrel::TWirrelHttpsClient Client;
        // A DeadlineMs of 0 means no limit. Deadline then equals the start time, and testing it
        // would fail the request at once.
        if (DeadlineMs() > 0) {
            if (Now >= Deadline) return false;
            Client.TotalTimeout = int32_t(std::min<uint64_t>(Deadline - Now, INT32_MAX));
        }
        Client.ConnectTimeout = Timeout * 1000;
        Client.IoTimeout = Timeout * 1000;
        Client.MaxBodySize = MaxBodySize;
        if (OnProgress)
            Client.OnProgress = [this](wirrel::TWirrelHttpClient&, int64_t, int64_t Received, bool& Cancel) {
                if (!OnProgress(Received)) Cancel = true;
            };
        Client.ContentType = ContentType;
        // A redirect that turned the POST into a GET also drops the body here.
        if (!Body.empty() && Verb == "POST") {
            Client.Body().WriteBuffer(Body.data(), Body.size());
            Client.Body().SetPosition(0);
        }
        const bool Complete = Client.Execute(Verb, Url);
        // Stored before the completeness test, so the caller can see the status even when the body
        // failed.
        StatusCode = Client.StatusCode();
        if (!Complete) return false;
        const std::string Location = Client.Response().Headers().Value("Location");
        // A refused hop hands back the redirect itself, as WinHTTP does.
        const std::string Next = FollowRedirects && IsRedirect(StatusCode) ? RedirectTarget(Url, Location) : "";
        if (!Next.empty()) {
            Url = Next;
            // 303 turns any method into GET, 301 and 302 only a POST; 307 and 308 repeat the same
            // method and body.
            if (StatusCode == 303 || ((StatusCode == 301 || StatusCode == 302) && Verb == "POST")) Verb = "GET";
            continue;
        }
        const auto& Bytes = Client.Body().Bytes();
        Output.assign(Bytes.begin(), Bytes.end());
        return true;
    }
    // Reached when the eleventh request, Hop 10, is answered with yet another redirect to follow.
    return false;
}

} // namespace tallyra
