#pragma once

#include "MCPKit/BundleManifest.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

namespace pellox {

// The form in which the user fills in the settings an MCP bundle's manifest
// declares and decides whether to trust the server. It only collects text
// values and the trust choice and hands them to its caller, who stores them.
class MCPBundleConfigSheetController : public QObject
{
    Q_OBJECT
public:
    using OnSave = std::function<void(QMap<QString, QString> values, bool trusted)>;
    using OnCancel = std::function<void()>;

    struct Field {
        QString key;
        BundleManifest::UserConfigField field;
    };

    // `values` starts as `initial`; the trust switch starts off.
    MCPBundleConfigSheetController(QString title, BundleManifest manifest, QMap<QString, QString> initial,
                                   OnSave onSave, OnCancel onCancel, QObject *parent = nullptr);

    // The manifest's settings, required ones first, each group by key in
    // code-point order of the keys' canonical forms (capitals first).
    static QList<Field> fields(const BundleManifest &manifest);
    // The field's title when it has one (also an empty one), else its key.
    static QString label(const Field &field);
    // "required" or "optional".
    static QString placeholder(const Field &field);
    // The field's placeholder on this sheet: a kept secret says so.
    QString placeholderFor(const Field &field) const;

    // Sensitive settings whose secret is already stored and kept when left
    // empty (editing an installed bundle): they count as filled.
    void setKeptSecrets(QStringList keys);
    bool isKept(const QString &key) const { return m_keptSecrets.contains(key); }

    QString title() const { return m_title; }
    // The manifest's description; empty when it has none.
    QString description() const { return m_manifest.description.value_or(QString()); }
    const BundleManifest &manifest() const { return m_manifest; }
    const QList<Field> &fields() const { return m_fields; }

    const QMap<QString, QString> &values() const { return m_values; }
    QString value(const QString &key) const { return m_values.value(key); }
    bool trusted() const { return m_trusted; }

    // A text field's edit; clearing writes empty text.
    void setValue(const QString &key, const QString &text);
    // A boolean field's switch: "true" or "false".
    void setSwitch(const QString &key, bool on);
    void setTrusted(bool trusted);

    // Every required field holds a non-empty value (spaces count) or is a
    // kept secret.
    bool canSave() const;
    // Hands the values as they stand and the trust choice to the caller.
    void save();
    void cancel();

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    BundleManifest m_manifest;
    QList<Field> m_fields;
    QMap<QString, QString> m_values;
    bool m_trusted = false;
    QStringList m_keptSecrets;
    OnSave m_onSave;
    OnCancel m_onCancel;
};

} // namespace pellox
