/*
 * Exercises the credential records from several sides: the JSON they are read from and written to,
 * the keychain account a secret source names, the hosts the endpoints admit, and the injection
 * rule that applies, rendered with a secret. Records are built either from JSON text or as plain
 * values, and each test makes its own, so no state is shared and order does not matter. The larger
 * tests are tables of literal cases walked in a loop, with the case text streamed into the failure
 * to show which row broke.
 */
#include "CredentialKit/Credential.h"

#include "Support/Error.h"
#include "support/JsonText.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;
using pellox::test::jsonObject;
using pellox::test::jsonValue;

namespace {

// Derives the variable name from the id, so "files" gets "FILES_API". No injectOverride is set,
// which leaves the endpoint on its credential's own rule until a test assigns one.
CredentialEndpoint endpoint(const QString &id, const QString &baseURL)
{
    return {.id = id, .baseURL = baseURL, .envVar = id.toUpper() + u"_API"_s};
}

} // namespace

TEST(Credential, RecordsReadAndWriteTheirStoredForm)
{
    // The stored form is an object whose single key names the alternative, so a source without
    // data still needs an empty object as its value.
    expectRoundTrip(R"({"standalone": {}})", SecretSource{.source = SecretSource::Standalone{}});
    expectRoundTrip(R"({"linked": {"account": "openai_api_key"}})",
                    SecretSource{.source = SecretSource::Linked{.account = u"openai_api_key"_s}});
    expectRoundTrip(R"({"kind": "query", "name": "key", "valueTemplate": "{secret}"})",
                    InjectionRule{.kind = InjectionRule::Kind::query, .name = u"key"_s, .valueTemplate = u"{secret}"_s});
    // The JSON spells out a standalone source while the value leaves secretSource unset, so the
    // two agree only if a default SecretSource is standalone. Just the second endpoint has an
    // override, which covers the member both absent and present.
    expectRoundTrip(
        R"({"name": "hubspot", "description": "CRM", "secretSource": {"standalone": {}},
            "inject": {"kind": "header", "name": "Authorization", "valueTemplate": "Bearer {secret}"},
            "endpoints": [
              {"id": "default", "baseURL": "https://api.hubapi.com", "envVar": "HUBSPOT_API"},
              {"id": "files", "baseURL": "https://files.hubapi.com/v3", "envVar": "HUBSPOT_FILES_API",
               "injectOverride": {"kind": "query", "name": "hapikey", "valueTemplate": "{secret}"}}]})",
        Credential{
            .name = u"hubspot"_s,
            .description = u"CRM"_s,
            .inject = InjectionRule::bearer(u"Authorization"_s),
            .endpoints = {{.id = u"default"_s, .baseURL = u"https://api.hubapi.com"_s, .envVar = u"HUBSPOT_API"_s},
                          {.id = u"files"_s,
                           .baseURL = u"https://files.hubapi.com/v3"_s,
                           .envVar = u"HUBSPOT_FILES_API"_s,
                           .injectOverride = InjectionRule{.kind = InjectionRule::Kind::query,
                                                           .name = u"hapikey"_s,
                                                           .valueTemplate = u"{secret}"_s}}},
        });
}

TEST(Credential, MissingOrOptionalMembersReadAsTheirDefaults)
{
    // A null secretSource or description reads like an absent one. The endpoints list is
    // different: it may be empty, but leaving it out is a DecodeError, as the first record in the
    // malformed credentials shows.
    const Credential credential = Credential::fromJson(jsonValue(
        R"({"name": "plain", "secretSource": null, "description": null,
            "inject": {"kind": "header", "name": "X-Key", "valueTemplate": "{secret}"}, "endpoints": []})"));
    EXPECT_FALSE(credential.secretSource.isLinked());
    EXPECT_EQ(credential.description, std::nullopt);
    EXPECT_TRUE(credential.endpoints.isEmpty());
    EXPECT_TRUE(credential.allowedHosts().isEmpty());
    // With no endpoints there is nothing to match, so an empty host list refuses a host instead of
    // admitting everything.
    EXPECT_FALSE(credential.allows(u"example.com"_s));

    // Only recognised keys count towards the one that is expected. "note" is ignored here, while
    // "linked" beside "standalone" makes two and fails.
    EXPECT_FALSE(SecretSource::fromJson(jsonValue(R"({"standalone": {}, "note": 1})")).isLinked());
}

TEST(Credential, MalformedRecordsFailToRead)
{
    // The message is a fragment looked for inside the error's description, so the wording around
    // it may change. Zero recognised keys and two of them share one message; the other rows expect
    // the quoted name of the member at fault.
    const struct {
        const char *json;
        QString message;
    } sources[] = {
        {R"({})", u"Invalid number of keys found, expected one."_s},
        {R"({"linked": {"account": "a"}, "standalone": {}})", u"Invalid number of keys found, expected one."_s},
        {R"({"linked": {}})", u"\"account\""_s},
        {R"({"standalone": true})", u"\"standalone\""_s},
    };
    for (const auto &c : sources) {
        try {
            (void)SecretSource::fromJson(jsonValue(c.json));
            // Reached only when the read succeeds. It records the failure and lets the loop go on
            // to the remaining rows, and an exception of another type would not be caught below.
            ADD_FAILURE() << "read without error: " << c.json;
        } catch (const DecodeError &error) {
            EXPECT_TRUE(error.description().contains(c.message)) << error.what();
        }
    }

    // Each record breaks one thing: no endpoints list, an unknown kind "cookie", a rule without
    // valueTemplate, no name, and an endpoint without envVar. Keep it to one fault a record, or a
    // throw no longer shows which check caused it.
    const char *credentials[] = {
        R"({"name": "x", "inject": {"kind": "header", "name": "A", "valueTemplate": "{secret}"}})",
        R"({"name": "x", "inject": {"kind": "cookie", "name": "A", "valueTemplate": "{secret}"}, "endpoints": []})",
        R"({"name": "x", "inject": {"kind": "header", "name": "A"}, "endpoints": []})",
        R"({"inject": {"kind": "header", "name": "A", "valueTemplate": "{secret}"}, "endpoints": []})",
        R"({"name": "x", "inject": {"kind": "header", "name": "A", "valueTemplate": "{secret}"},
            "endpoints": [{"id": "d", "baseURL": "https://a.example"}]})",
    };
    for (const char *json : credentials)
        EXPECT_THROW((void)Credential::fromJson(jsonValue(json)), DecodeError) << json;
}

TEST(Credential, LinkedSourcesLendOnlyTheBackEndKeys)
{
    const auto linked = [](const char *account) {
        return SecretSource{.source = SecretSource::Linked{.account = QString::fromLatin1(account)}};
    };
    // A standalone source builds its account from the credential's name, so "stripe" gives
    // "cred_stripe". A linked source gives back its account only for the back-end key names
    // listed; a session token, another credential's "cred_other" or a password yields none. The
    // comparison minds case, so "OPENAI_API_KEY" yields none as well.
    const struct {
        SecretSource source;
        std::optional<QString> account;
    } cases[] = {
        {SecretSource{}, u"cred_stripe"_s},
        {linked("openrouter_api_key"), u"openrouter_api_key"_s},
        {linked("openai_api_key"), u"openai_api_key"_s},
        {linked("anthropic_api_key"), u"anthropic_api_key"_s},
        {linked("gemini_api_key"), u"gemini_api_key"_s},
        {linked("gateway_api_key"), u"gateway_api_key"_s},
        {linked("backend_session_token"), std::nullopt},
        {linked("cred_other"), std::nullopt},
        {linked("intg_warehouse_password"), std::nullopt},
        {linked("mcp_github_GITHUB_TOKEN"), std::nullopt},
        {linked("OPENAI_API_KEY"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.source.keychainAccount(u"stripe"_s), c.account) << c.source.toJson().keys().first().toStdString();
}

TEST(Credential, AllowedHostsComeFromTheEndpointsOnceEachInOrder)
{
    const Credential credential{
        .name = u"svc"_s,
        .inject = InjectionRule::bearer(u"Authorization"_s),
        .endpoints = {endpoint(u"a"_s, u"https://api.example.com/v1"_s), endpoint(u"b"_s, u"not an address"_s),
                      endpoint(u"c"_s, u"http://127.0.0.1:8080/x"_s), endpoint(u"d"_s, u"https://API.example.com/v2"_s),
                      endpoint(u"e"_s, u"https://api.example.com/v3"_s), endpoint(u"f"_s, u"/relative/path"_s)},
    };
    EXPECT_EQ(credential.endpoints[1].host(), std::nullopt);
    EXPECT_EQ(credential.endpoints[5].host(), std::nullopt);
    EXPECT_EQ(credential.endpoints[2].host(), u"127.0.0.1"_s);
    EXPECT_EQ(credential.allowedHosts(), (QStringList{u"api.example.com"_s, u"127.0.0.1"_s}));

    // Hosts match whole and without regard to case. Neither the parent "example.com" nor a name
    // below "api.example.com" passes, and a host with its port attached matches nothing. The null
    // string is refused even though two endpoints have no host, so a missing host must never
    // compare equal to a missing host.
    const struct {
        QString host;
        bool allowed;
    } hosts[] = {
        {u"api.example.com"_s, true},   {u"Api.Example.COM"_s, true}, {u"127.0.0.1"_s, true},
        {u"example.com"_s, false},      {u"evil.api.example.com"_s, false}, {u"127.0.0.1:8080"_s, false},
        {u"not an address"_s, false},   {QString(), false},
    };
    for (const auto &c : hosts)
        EXPECT_EQ(credential.allows(c.host), c.allowed) << c.host.toStdString();
}

TEST(Credential, AnEndpointOverrideWinsOverTheCredentialRule)
{
    CredentialEndpoint withOverride = endpoint(u"files"_s, u"https://files.example.com"_s);
    withOverride.injectOverride = InjectionRule{.kind = InjectionRule::Kind::query, .name = u"key"_s, .valueTemplate = u"{secret}"_s};
    const Credential credential{.name = u"svc"_s,
                                .inject = InjectionRule::bearer(u"Authorization"_s),
                                .endpoints = {endpoint(u"default"_s, u"https://example.com"_s), withOverride}};
    // The override replaces the rule as a whole: the second endpoint sends a query item and no
    // Authorization header, while the first falls back to the bearer rule.
    EXPECT_EQ(credential.injection(credential.endpoints[0]), InjectionRule::bearer(u"Authorization"_s));
    EXPECT_EQ(credential.injection(credential.endpoints[1]), *withOverride.injectOverride);
}

TEST(Credential, RenderingPutsTheSecretAtEveryPlaceholderVerbatim)
{
    // Replacement is a single pass, so a secret that itself contains "{secret}" is not expanded
    // again. The placeholder must match exactly, case and closing brace included, and a template
    // without one ignores the secret. Nothing is trimmed or percent-encoded at this step, even for
    // a value with spaces and "&".
    const struct {
        QString valueTemplate;
        QString secret;
        QString value;
    } cases[] = {
        {u"Bearer {secret}"_s, u"abc123"_s, u"Bearer abc123"_s},
        {u"{secret}:{secret}"_s, u"k"_s, u"k:k"_s},
        {u"fixed-value"_s, u"unused"_s, u"fixed-value"_s},
        {u"Token {secret}"_s, u"has {secret} inside"_s, u"Token has {secret} inside"_s},
        {u"{Secret} {secret"_s, u"x"_s, u"{Secret} {secret"_s},
        {u"{secret}"_s, u" spaced & encoded%20 "_s, u" spaced & encoded%20 "_s},
    };
    for (const auto &c : cases) {
        const InjectionRule rule{.kind = InjectionRule::Kind::header, .name = u"X-Api-Key"_s, .valueTemplate = c.valueTemplate};
        EXPECT_EQ(rule.rendered(c.secret), std::pair(u"X-Api-Key"_s, c.value)) << c.valueTemplate.toStdString();
    }
}
