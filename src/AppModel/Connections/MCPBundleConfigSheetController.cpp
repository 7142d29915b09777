/*
 * Holds the edits of one bundle's settings form until the caller's callbacks take them. The fields
 * are sorted once at construction, the setters change the values and emit changed(), and save()
 * passes everything on only when canSave() agrees.
 */
#include "AppModel/Connections/MCPBundleConfigSheetController.h"

#include "Support/Text.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellox {

// `m_fields` is built from the member `m_manifest`, not the parameter, which has been moved from
// by then. This relies on `m_manifest` being declared before `m_fields`.
MCPBundleConfigSheetController::MCPBundleConfigSheetController(QString title, BundleManifest manifest,
                                                               QMap<QString, QString> initial, OnSave onSave,
                                                               OnCancel onCancel, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_manifest(std::move(manifest))
    , m_fields(fields(m_manifest))
    , m_values(std::move(initial))
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
{
}

QList<MCPBundleConfigSheetController::Field> MCPBundleConfigSheetController::fields(const BundleManifest &manifest)
{
    QList<Field> list;
    for (auto it = manifest.userConfig.cbegin(); it != manifest.userConfig.cend(); ++it)
        list.append({it.key(), *it});
    // Required "zone" with optional "api" and "Api" gives zone, Api, api.
    std::stable_sort(list.begin(), list.end(), [](const Field &a, const Field &b) {
        if (a.field.required != b.field.required)
            return a.field.required;
        // Normalising both keys makes a composed and a decomposed "é" compare as equal.
        return Text::compareCodePoints(Text::nfc(a.key), Text::nfc(b.key)) < 0;
    });
    return list;
}

QString MCPBundleConfigSheetController::label(const Field &field)
{
    return field.field.title.value_or(field.key);
}

QString MCPBundleConfigSheetController::placeholder(const Field &field)
{
    return field.field.required ? u"required"_s : u"optional"_s;
}

QString MCPBundleConfigSheetController::placeholderFor(const Field &field) const
{
    if (field.field.sensitive && isKept(field.key))
        return u"stored in keyring — leave empty to keep"_s;
    return placeholder(field);
}

void MCPBundleConfigSheetController::setKeptSecrets(QStringList keys)
{
    m_keptSecrets = std::move(keys);
    Q_EMIT changed();
}

void MCPBundleConfigSheetController::setValue(const QString &key, const QString &text)
{
    // The contains() test lets a first empty text through, so the key is recorded as present.
    if (m_values.contains(key) && m_values.value(key) == text)
        return;
    m_values.insert(key, text);
    Q_EMIT changed();
}

void MCPBundleConfigSheetController::setSwitch(const QString &key, bool on)
{
    setValue(key, on ? u"true"_s : u"false"_s);
}

void MCPBundleConfigSheetController::setTrusted(bool trusted)
{
    if (m_trusted == trusted)
        return;
    m_trusted = trusted;
    Q_EMIT changed();
}

bool MCPBundleConfigSheetController::canSave() const
{
    return std::all_of(m_fields.cbegin(), m_fields.cend(), [this](const Field &field) {
        // A required switch counts as filled when off too, because "false" is not empty.
        return !field.field.required || !m_values.value(field.key).isEmpty() ||
               (field.field.sensitive && isKept(field.key));
    });
}

void MCPBundleConfigSheetController::save()
{
    // Checked here as well, so a call on an incomplete form does nothing. Initial values under
    // keys the manifest does not declare are handed over too.
    if (!canSave())
        return;
    if (m_onSave)
        m_onSave(m_values, m_trusted);
}

void MCPBundleConfigSheetController::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

} // namespace pellox
