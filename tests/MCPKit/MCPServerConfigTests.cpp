/*
 * Pins the stored JSON shape of a server configuration in both directions. Configurations built in
 * memory are compared with literal JSON and then read back to an equal value. A table of malformed
 * rows goes through the same reader, which has to throw DecodeError. The literals are the format
 * contract: a renamed key or a changed wrapper means JSON already written in this form no longer
 * reads back.
 */
#include "MCPKit/MCPServerConfig.h"

#include "Support/Error.h"

#include "support/JsonText.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

using test::jsonObject;

TEST(MCPServerConfig, WritesSourcesAndSettingValuesInTheTaggedUnionForm)
{
    const MCPServerConfig bundle{
        .id = u"weather"_s,
        .name = u"Weather"_s,
        .source = MCPServerConfig::Bundle{.installDir = u"/data/ext/weather"_s, .manifestVersion = u"0.2"_s},
        .enabled = true,
        .trusted = false,
        .userConfigValues = QMap<QString, MCPServerConfig::ConfigStoredValue>{
            {u"city"_s, QString(u"Oslo"_s)},
            {u"dirs"_s, QStringList{u"/a"_s, u"/b"_s}},
            {u"metric"_s, false},
            {u"port"_s, 8080.0},
        },
    };
    // The source and the stored values are objects whose one key names the alternative. A value's
    // payload sits a level deeper under "_0", so the double 8080.0 becomes {"number": {"_0":
    // 8080}}. The command, args, env and secretKeys were not set, and the equality also proves
    // that they are left out of the object.
    EXPECT_EQ(bundle.toJson(), jsonObject(R"({
        "id": "weather", "name": "Weather", "enabled": true, "trusted": false,
        "source": {"bundle": {"installDir": "/data/ext/weather", "manifestVersion": "0.2"}},
        "userConfigValues": {
            "city": {"scalar": {"_0": "Oslo"}},
            "dirs": {"list": {"_0": ["/a", "/b"]}},
            "metric": {"bool": {"_0": false}},
            "port": {"number": {"_0": 8080}}
        }})"));
    EXPECT_EQ(MCPServerConfig::fromJson(bundle.toJson()), bundle);

    const MCPServerConfig imported{
        .id = u"github"_s,
        .name = u"GitHub"_s,
        .source = MCPServerConfig::Imported{},
        .enabled = false,
        .trusted = true,
        .command = u"npx"_s,
        .args = QStringList{u"-y"_s, u"@modelcontextprotocol/server-github"_s},
        .env = QMap<QString, QString>{{u"LOG_LEVEL"_s, u"debug"_s}},
        .secretKeys = QStringList{u"GITHUB_TOKEN"_s},
    };
    EXPECT_EQ(imported.toJson(), jsonObject(R"({
        "id": "github", "name": "GitHub", "enabled": false, "trusted": true,
        "source": {"imported": {}}, "command": "npx",
        "args": ["-y", "@modelcontextprotocol/server-github"],
        "env": {"LOG_LEVEL": "debug"}, "secretKeys": ["GITHUB_TOKEN"]})"));
    EXPECT_EQ(MCPServerConfig::fromJson(imported.toJson()), imported);

    // With no launch details set, an unset command has to be absent as a key, not written as null
    // or an empty string.
    const MCPServerConfig manual{.id = u"m"_s, .name = u"M"_s, .source = MCPServerConfig::Manual{}};
    EXPECT_EQ(manual.toJson().value(u"source"_s).toObject(), jsonObject(R"({"manual": {}})"));
    EXPECT_FALSE(manual.toJson().contains(u"command"_s));
}

TEST(MCPServerConfig, RefusesRowsWithAMissingOrMistypedMember)
{
    // One thing is wrong per row, in order: no id, an unknown source, two sources at once, a
    // bundle without manifestVersion, text for a boolean, text for a list, a number as an
    // environment value, and a number under the scalar tag.
    const char *rows[] = {
        R"({"name": "x", "source": {"manual": {}}, "enabled": true, "trusted": false})",
        R"({"id": "x", "name": "x", "source": {"remote": {}}, "enabled": true, "trusted": false})",
        R"({"id": "x", "name": "x", "source": {"manual": {}, "imported": {}}, "enabled": true, "trusted": false})",
        R"({"id": "x", "name": "x", "source": {"bundle": {"installDir": "/d"}}, "enabled": true, "trusted": false})",
        R"({"id": "x", "name": "x", "source": {"manual": {}}, "enabled": "yes", "trusted": false})",
        R"({"id": "x", "name": "x", "source": {"manual": {}}, "enabled": true, "trusted": false, "args": "-y"})",
        R"({"id": "x", "name": "x", "source": {"manual": {}}, "enabled": true, "trusted": false, "env": {"A": 1}})",
        R"({"id": "x", "name": "x", "source": {"manual": {}}, "enabled": true, "trusted": false,
            "userConfigValues": {"k": {"scalar": {"_0": 3}}}})",
    };
    for (const char *row : rows)
        EXPECT_THROW(MCPServerConfig::fromJson(jsonObject(row)), DecodeError) << row;
}
