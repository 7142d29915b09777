// The ranking of a model's upstream providers from its endpoint listing, and
// the decoding of that listing.

#include "ModelKit/ProviderEndpoint.h"
#include "ModelKit/ProviderScorer.h"
#include "Support/Error.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// The endpoints of a listing whose "endpoints" array is `array`.
QList<ProviderEndpoint> endpoints(const char *array)
{
    // The prefix opens two JSON objects, `array` goes in exactly as written, and the two closing
    // braces end them, so `array` must be a complete JSON array. Text that does not decode throws
    // DecodeError out of the calling test instead of giving an empty list.
    return EndpointsResponse::fromJson(QByteArray(R"({"data":{"endpoints":)") + array + "}}").data.endpoints;
}

} // namespace

// Each case decodes a listing, ranks it under its own policy and compares the slugs in order. Many
// rows give the lowest price to the provider that must be dropped, so a filter that stopped
// working would put that provider first in the result. Endpoints that share a slug are judged
// together for precision, but one by one for status and price.
TEST(ProviderScorer, RanksVettedPricedProvidersByBlendedInputPrice)
{
    struct Case {
        // Shown with a failure through SCOPED_TRACE; it has no part in the ranking.
        const char *name;
        const char *endpoints;
        // Slugs, best first. An empty list means that no provider may be ranked.
        QStringList expected;
        // The default lets a row end after `expected`; such a row runs with the policy's default
        // values.
        std::function<void(ProviderScorer::Policy &)> adjust = {};
    };
    // In the negative-status row, "partly" loses its 1e-9 endpoint to status -2 and ranks by 5e-7,
    // behind "cheaper" at 4e-7, while "down" goes entirely because its skipped int8 endpoint still
    // counts for precision. In the uptime row, "flaky" fails on 98.99 for the day although its
    // last 30 minutes stand at 100, and "day" passes on 99.0 despite its 10. In the row on number
    // syntax, 0x1p-30 is about 9.3e-10, so "hex" leads "plain" at 1e-6, and an infinite price puts
    // "endless" last rather than dropping it.
    const QList<Case> cases{
        {"no cache-read price, however cheap, is not ranked",
         R"([{"tag":"cheap","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0.0000000001"}},
             {"tag":"dear","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0.001","input_cache_read":"0.001"}}])",
         {u"dear"_s}},
        {"one undisclosed-precision endpoint drops its provider; FP8 counts as disclosed",
         R"([{"tag":"mixed","quantization":"int4","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"mixed","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"caps","quantization":"FP8","uptime_last_1d":100,"pricing":{"prompt":"1e-6","input_cache_read":"1e-7"}}])",
         {u"caps"_s}},
        {"missing or unknown precision passes only for trusted providers",
         R"([{"tag":"deepseek","uptime_last_1d":100,"pricing":{"prompt":"3e-7","input_cache_read":"3e-8"}},
             {"tag":"alibaba","quantization":"UnKnOwN","uptime_last_1d":100,"pricing":{"prompt":"2e-7","input_cache_read":"2e-8"}},
             {"tag":"z-ai","quantization":null,"uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"other","uptime_last_1d":100,"pricing":{"prompt":"1e-9","input_cache_read":"1e-10"}},
             {"tag":"shy","quantization":"unknown","uptime_last_1d":100,"pricing":{"prompt":"1e-9","input_cache_read":"1e-10"}}])",
         {u"z-ai"_s, u"alibaba"_s, u"deepseek"_s}},
        {"an empty trusted set lets no undisclosed endpoint pass",
         R"([{"tag":"deepseek","uptime_last_1d":100,"pricing":{"prompt":"3e-7","input_cache_read":"3e-8"}}])",
         {}, [](ProviderScorer::Policy &p) { p.trustedUndisclosedQuant.clear(); }},
        {"uptime of the last day first, else of the last 30 minutes; 99.0 passes; none is skipped",
         R"([{"tag":"day","quantization":"bf16","uptime_last_1d":99.0,"uptime_last_30m":10,"pricing":{"prompt":"4e-7","input_cache_read":"4e-8"}},
             {"tag":"recent","quantization":"bf16","uptime_last_30m":99.5,"pricing":{"prompt":"3e-7","input_cache_read":"3e-8"}},
             {"tag":"flaky","quantization":"bf16","uptime_last_1d":98.99,"uptime_last_30m":100,"pricing":{"prompt":"2e-7","input_cache_read":"2e-8"}},
             {"tag":"unknown-uptime","quantization":"bf16","pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}}])",
         {u"recent"_s, u"day"_s}},
        {"a negative status skips the endpoint but its precision still counts",
         R"([{"tag":"down","quantization":"int8","status":-1,"uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"down","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"partly","quantization":"fp8","status":-2,"uptime_last_1d":100,"pricing":{"prompt":"1e-9","input_cache_read":"1e-10"}},
             {"tag":"partly","quantization":"fp8","status":0,"uptime_last_1d":100,"pricing":{"prompt":"5e-7","input_cache_read":"5e-8"}},
             {"tag":"cheaper","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"4e-7","input_cache_read":"4e-8"}}])",
         {u"cheaper"_s, u"partly"_s}},
        {"the cheaper endpoint gives its provider's price and uptime",
         R"([{"tag":"two","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"2e-7","input_cache_read":"2e-8"}},
             {"tag":"two","quantization":"fp8","uptime_last_1d":99.2,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"rival","quantization":"fp8","uptime_last_1d":99.5,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}}])",
         {u"rival"_s, u"two"_s}},
        {"equal price: higher uptime first; equal uptime too: by slug",
         R"([{"tag":"b","quantization":"fp8","uptime_last_1d":99.5,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"c","quantization":"fp8","uptime_last_1d":99.9,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"a","quantization":"fp8","uptime_last_1d":99.5,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}}])",
         {u"c"_s, u"a"_s, u"b"_s}},
        {"the cache-read price weighs 0.97, the input price 0.03",
         R"([{"tag":"low-input","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0.000001","input_cache_read":"0.0000002"}},
             {"tag":"low-cache","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0.000002","input_cache_read":"0.0000001","completion":"1"}}])",
         {u"low-cache"_s, u"low-input"_s}},
        {"without cache hits only the input price counts",
         R"([{"tag":"low-input","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0.000001","input_cache_read":"0.0000002"}},
             {"tag":"low-cache","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0.000002","input_cache_read":"0.0000001"}}])",
         {u"low-input"_s, u"low-cache"_s}, [](ProviderScorer::Policy &p) { p.cacheHitRate = 0; }},
        {"prices are whole C numbers: a leading space is unpriced, hexadecimal and infinity are prices",
         R"([{"tag":"spaced","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":" 1e-9","input_cache_read":"1e-10"}},
             {"tag":"trailing","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-9","input_cache_read":"1e-10 "}},
             {"tag":"hex","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"0x1p-30","input_cache_read":"0x1p-33"}},
             {"tag":"endless","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"inf","input_cache_read":"0"}},
             {"tag":"nonsense","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"nan","input_cache_read":"1e-10"}},
             {"tag":"plain","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-6","input_cache_read":"1e-7"}}])",
         {u"hex"_s, u"plain"_s, u"endless"_s}},
        {"the denylist", R"([{"tag":"gmicloud","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}}])",
         {}},
        {"an empty denylist", R"([{"tag":"gmicloud","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}}])",
         {u"gmicloud"_s}, [](ProviderScorer::Policy &p) { p.denylist.clear(); }},
        {"slugs: an empty tag drops the endpoint, a tag of slashes is its own slug, a tag keeps its case, a name is lowered",
         R"([{"tag":"","provider_name":"Named","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-9","input_cache_read":"1e-10"}},
             {"tag":"//","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-8","input_cache_read":"1e-9"}},
             {"tag":"Novita/fp8","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"2e-8","input_cache_read":"2e-9"}},
             {"provider_name":"DeepInfra","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"3e-8","input_cache_read":"3e-9"}}])",
         {u"//"_s, u"Novita"_s, u"deepinfra"_s}},
        {"no endpoints", "[]", {}},
        {"seven qualifying providers give six",
         R"([{"tag":"p1","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}},
             {"tag":"p2","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"2e-7","input_cache_read":"2e-8"}},
             {"tag":"p3","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"3e-7","input_cache_read":"3e-8"}},
             {"tag":"p4","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"4e-7","input_cache_read":"4e-8"}},
             {"tag":"p5","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"5e-7","input_cache_read":"5e-8"}},
             {"tag":"p6","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"6e-7","input_cache_read":"6e-8"}},
             {"tag":"p7","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"7e-7","input_cache_read":"7e-8"}}])",
         {u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s, u"p5"_s, u"p6"_s}},
        {"no room at all",
         R"([{"tag":"p1","quantization":"fp8","uptime_last_1d":100,"pricing":{"prompt":"1e-7","input_cache_read":"1e-8"}}])",
         {}, [](ProviderScorer::Policy &p) { p.maxProviders = 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh policy for each row keeps one row's adjustment from reaching the next. Rows
        // without an adjustment rely on the default-constructed values: "gmicloud" must be denied
        // there, and seven providers must be cut to six.
        ProviderScorer::Policy policy;
        // Calling an empty std::function throws std::bad_function_call, so a row without an
        // adjustment has to skip the call.
        if (c.adjust)
            c.adjust(policy);
        // List equality depends on order and length, so this one check covers the filtering, the
        // sorting and the cap. `endpoints(...)` is the helper above, while `c.endpoints` is the
        // row's JSON text.
        EXPECT_EQ(ProviderScorer::rank(endpoints(c.endpoints), policy), c.expected);
    }
}

// Pins each standard setting by itself, so that a changed value is reported directly and not only
// as a shifted ranking.
TEST(ProviderScorer, StandardPolicy)
{
    const ProviderScorer::Policy &standard = ProviderScorer::Policy::standard();
    EXPECT_EQ(standard.denylist, QSet<QString>{u"gmicloud"_s});
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // without them the commas would split the set into several macro arguments. The one-element
    // set above has no comma and needs none.
    EXPECT_EQ(standard.trustedUndisclosedQuant, (QSet<QString>{u"deepseek"_s, u"alibaba"_s, u"z-ai"_s}));
    // The bound is inclusive: in the ranking table 99.0 passes and 98.99 does not.
    EXPECT_EQ(standard.minUptime, 99.0);
    // The weight of the cache-read price; the prompt price gets the remaining 0.03. The table's
    // "low-cache" costs 0.97 * 1e-7 + 0.03 * 2e-6 = 1.57e-7 and "low-input" costs 0.97 * 2e-7 +
    // 0.03 * 1e-6 = 2.24e-7, so the provider with the dearer prompt wins. At a rate of 0 the
    // comparison is 2e-6 against 1e-6 and the order turns round.
    EXPECT_EQ(standard.cacheHitRate, 0.97);
    // The cap keeps the best-ranked providers: of the table's seven, the dearest, p7, is left out.
    // A cap of 0 gives an empty ranking.
    EXPECT_EQ(standard.maxProviders, 6);
    // The names are in lower case, yet the table's "FP8" qualifies, so the lookup has to ignore
    // case. An endpoint with a precision outside this set drops its whole provider, unless the
    // precision is missing or "unknown" and the provider is a trusted one.
    EXPECT_EQ(ProviderScorer::disclosedOK(), (QSet<QString>{u"fp8"_s, u"bf16"_s, u"fp16"_s}));
}

// Absence is tolerated where a field is optional, whether the key is missing or null, but a value
// of the wrong type rejects the whole listing.
TEST(ProviderScorer, ListingDecodesWholeOrNotAtAll)
{
    // The endpoint is copied because first() refers into a temporary list that is gone after this
    // statement. context_length and the image price are not checked afterwards; their presence
    // just must not make the decoding fail.
    const ProviderEndpoint full = endpoints(R"([{"provider_name":"Novita","tag":"novita/fp8","quantization":"fp8",
        "status":0,"uptime_last_1d":99.9,"uptime_last_30m":100,"context_length":8192,
        "pricing":{"prompt":"1e-7","completion":"2e-7","input_cache_read":"1e-8","image":"0"}}])").first();
    EXPECT_EQ(full.provider_name, u"Novita"_s);
    EXPECT_EQ(full.tag, u"novita/fp8"_s);
    // The slug is the part of the tag before the slash, which joins "novita/fp8" with the
    // provider's other variants.
    EXPECT_EQ(full.slug(), u"novita"_s);
    EXPECT_EQ(full.quantization, u"fp8"_s);
    // Zero is a status of its own and must not be lost as if it were absent. The ranking skips
    // negative values and keeps 0.
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.uptime_last_1d, 99.9);
    EXPECT_EQ(full.uptime_last_30m, 100.0);
    // Prices stay text in the decoded endpoint; turning them into numbers, or finding them
    // unpriced, is left to the scoring.
    EXPECT_EQ(full.pricing.completion, u"2e-7"_s);

    const ProviderEndpoint bare = endpoints(R"([{"tag":null,"status":null,"pricing":{"prompt":null}}])").first();
    // On an optional field the truth test asks whether a value is present, so a stored zero would
    // fail here too. The listing mixes null fields with missing ones, and both must read as
    // absent.
    EXPECT_FALSE(bare.tag || bare.provider_name || bare.quantization || bare.status || bare.uptime_last_1d ||
                 bare.pricing.prompt || bare.pricing.input_cache_read);
    // With neither a tag nor a provider name there is nothing to form a slug from. QString
    // equality treats null and empty alike, so either result passes.
    EXPECT_EQ(bare.slug(), QString());

    // Nothing is converted to make a value fit: a price must be a string, so the bare number
    // 0.0000001 fails, status 1.5 is not truncated, and the uptime "99" is not parsed. Rows about
    // another field carry an empty pricing object, which is acceptable by itself, so that the
    // named field alone causes the failure.
    const QList<QByteArray> undecodable{
        "not json",
        "[]",
        R"({})",
        R"({"data":null})",
        R"({"data":{}})",
        R"({"data":{"endpoints":{}}})",
        R"({"data":{"endpoints":[{"tag":"x"}]}})",
        R"({"data":{"endpoints":[{"tag":"x","pricing":null}]}})",
        R"({"data":{"endpoints":[{"tag":"x","pricing":{"prompt":0.0000001}}]}})",
        R"({"data":{"endpoints":[{"tag":"x","status":1.5,"pricing":{}}]}})",
        R"({"data":{"endpoints":[{"tag":7,"pricing":{}}]}})",
        R"({"data":{"endpoints":[{"tag":"x","uptime_last_1d":"99","pricing":{}}]}})",
        R"({"data":{"endpoints":["x"]}})",
    };
    // The bytes go straight to fromJson, since the endpoints() helper would supply the outer
    // objects that several of these rows leave out or break.
    for (const QByteArray &bytes : undecodable)
        EXPECT_THROW(EndpointsResponse::fromJson(bytes), DecodeError) << bytes.toStdString();
}
