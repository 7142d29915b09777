/*
 * Compares ChatTemplate's rendering with that of a Python script given the same template text and
 * conversations, so the expected strings come from the script rather than from literals. The
 * rendered text is then encoded and compared with what Tokenizer::applyChatTemplate returns. The
 * remaining tests cover refusals: a missing or blank template, one of another family, tools, and
 * an unknown role.
 */
#include "MLXKit/ChatTemplate.h"
#include "MLXKit/Tokenizer.h"
#include "MLXKit/TokenizerError.h"
#include "ReferenceRun.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

QString templateText()
{
    QFile file(testData(u"MLXKit/qwen3-instruct-chat-template.jinja"_s));
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // a string. If the file cannot be opened, the failure is recorded and the text comes back
    // empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

QJsonArray toJson(const QList<ChatTemplate::Message> &messages)
{
    QJsonArray array;
    for (const auto &message : messages)
        array.append(QJsonObject{{u"role"_s, message.role}, {u"content"_s, message.content}});
    return array;
}

} // namespace

TEST(ChatTemplate, RendersAsTheModelFamilysTemplateDoes)
{
    // The conversations cover a line break in the system message, characters outside ASCII, an
    // empty system message, and two tool results in a row followed by another user turn.
    const QList<QList<ChatTemplate::Message>> conversations{
        {{u"system"_s, u"You are Pellox.\nAnswer briefly."_s}, {u"user"_s, u"User: list the files\n\nAssistant:"_s}},
        {{u"user"_s, u"hello 🙂 今天"_s}},
        {{u"system"_s, u""_s}, {u"user"_s, u"empty instructions"_s}},
        {{u"system"_s, u"s"_s}, {u"user"_s, u"a"_s}, {u"assistant"_s, u"b"_s}, {u"tool"_s, u"r1"_s}, {u"tool"_s, u"r2"_s},
         {u"user"_s, u"c"_s}},
    };
    QJsonArray json;
    for (const auto &conversation : conversations)
        json.append(toJson(conversation));
    // One run of the script answers for the whole batch, as an array in the order the
    // conversations were sent.
    const QJsonDocument reference = runReference(
        u"/usr/bin/python3"_s, u"render-chat-template.py"_s,
        QJsonDocument(QJsonObject{{u"template"_s, templateText()}, {u"conversations"_s, json}}));
    const QJsonArray expected = reference.array();
    // Stops on a short answer. QJsonArray::at gives an undefined value past the end, which would
    // otherwise turn into an empty expected string.
    ASSERT_EQ(expected.size(), conversations.size());

    const Tokenizer tokenizer = Tokenizer::fromFolder(testData(u"MLXKit"_s));
    const ChatTemplate chat = ChatTemplate::fromText(templateText());
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        SCOPED_TRACE(i);
        const QString rendered = chat.render(conversations.at(i));
        EXPECT_EQ(rendered, expected.at(i).toString());
        // The template writes the special tokens as text; they come out as their ids.
        EXPECT_EQ(tokenizer.applyChatTemplate(conversations.at(i)), tokenizer.encode(rendered, SpecialTokens::exclude));
    }
    const QList<int> ids = tokenizer.applyChatTemplate(conversations.at(1));
    // The marker has to come out as its one id; if it were encoded as ordinary text, the first id
    // would be that of a fragment.
    EXPECT_EQ(ids.first(), tokenizer.tokenToId(u"<|im_start|>"_s));
}

TEST(ChatTemplate, AMissingTemplateAndAnotherFormAreToldApart)
{
    struct Case {
        const char *name;
        std::optional<QString> text;
        TokenizerError::Kind kind;
    };
    // No template and a blank one count as the same fault, missingChatTemplate. Text that is
    // present but written for other markers is unsupported, so a caller can tell the two apart by
    // kind.
    const QList<Case> cases{
        {"absent", std::nullopt, TokenizerError::Kind::missingChatTemplate},
        {"empty", u"  \n"_s, TokenizerError::Kind::missingChatTemplate},
        {"another family",
         u"{{ bos_token }}{% for m in messages %}<|start_header_id|>{{ m.role }}<|end_header_id|>\n\n{{ m.content }}<|eot_id|>{% endfor %}"_s,
         TokenizerError::Kind::unsupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ChatTemplate::fromText(c.text);
            // Reached only when fromText did not throw, so accepting a bad template fails the test
            // instead of passing silently.
            ADD_FAILURE() << "accepted";
        } catch (const TokenizerError &error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }

    // A model folder whose config has no template.
    TempWorkspace workspace;
    QFile tokenizerFile(testData(u"MLXKit/tokenizer.json"_s));
    ASSERT_TRUE(tokenizerFile.open(QIODevice::ReadOnly));
    workspace.write(u"tokenizer.json"_s, tokenizerFile.readAll());
    workspace.write(u"tokenizer_config.json"_s, R"({"eos_token": "<|im_end|>"})");
    // Outside the try block on purpose: a folder without a template still has to load, and the
    // error may come only when the template is applied.
    const Tokenizer tokenizer = Tokenizer::fromFolder(workspace.root());
    try {
        tokenizer.applyChatTemplate({{u"user"_s, u"hi"_s}});
        ADD_FAILURE() << "applied a template that is not there";
    } catch (const TokenizerError &error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::missingChatTemplate);
    }
}

TEST(ChatTemplate, RefusesToolsAndUnknownRoles)
{
    const ChatTemplate chat = ChatTemplate::fromText(templateText());
    // The role is a known one here, so the tools alone cause the refusal; the next line has no
    // tools and an unknown role.
    EXPECT_THROW(chat.render({{u"user"_s, u"x"_s}}, {.tools = QJsonArray{QJsonObject{{u"name"_s, u"t"_s}}}}), TokenizerError);
    EXPECT_THROW(chat.render({{u"developer"_s, u"x"_s}}), TokenizerError);
}
