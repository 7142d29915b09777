#pragma once

#include "AppModel/Files/CSVTableLoad.h"

#include <QCoroTask>
#include <QPointer>
#include <QTableView>
#include <QUrl>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace pellox {

class CSVRowsModel;

namespace Kit {
class ContentUnavailableView;
}

// The read-only table preview of one comma- or tab-separated file: the first
// row drawn as the header, zebra rows, at most 5,000 data rows. The file is
// read and parsed off the GUI thread; a newer load wins over a slower older one.
class CSVTableView final : public QWidget
{
    Q_OBJECT

public:
    explicit CSVTableView(const QUrl &url, QWidget *parent = nullptr);

    void setUrl(const QUrl &url);
    const CSVTableLoad::Table &table() const { return m_table; }
    bool isLoaded() const { return m_loaded; }
    QTableView *tableView() const { return m_view; }
    QLabel *moreRows() const { return m_more; }

Q_SIGNALS:
    void loaded();

private:
    static QCoro::Task<> load(QPointer<CSVTableView> self, QString path, quint64 request);

    QUrl m_url;
    CSVTableLoad::Table m_table;
    bool m_loaded = false;
    quint64 m_request = 0;
    CSVRowsModel *m_model = nullptr;
    QStackedWidget *m_stack = nullptr;
    Kit::ContentUnavailableView *m_notice = nullptr;
    QTableView *m_view = nullptr;
    QLabel *m_more = nullptr;
};

// An editable grid of text cells over rows its parent owns: 150-point
// columns, the first row as the header, filler cells (past a short row's end)
// not editable. Every edit goes into the rows at once.
class CSVGridEditor final : public QTableView
{
    Q_OBJECT

public:
    explicit CSVGridEditor(QList<QStringList> &rows, QWidget *parent = nullptr);
    // Call when the parent replaced the rows.
    void reload();

private:
    CSVRowsModel *m_model = nullptr;
};

} // namespace pellox
