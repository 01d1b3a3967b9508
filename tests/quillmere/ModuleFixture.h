#pragma once
// What the tests that drive the Quillmere add-in module without the host share: dialogs
// answered without a person, a status pane that records what it is told, an explorer
// window and the host services.
#include "RecordingPresenter.h"

#include "ProcessItem.h"
#include "addin/AddinModule.h"
#include "addin/FormsManager.h"
#include "ui/TaskDialog.h"

#include <QStringList>

#include <functional>

namespace {

// The status pane as the runner and the PHP module see it.
class RecordingPane : public addin::OlForm, public quillmere::IRunStatusPane {
public:
    QStringList labels;
    QString errorText, successText;
    int minimum = -1, maximum = -1, position = -1;
    bool closeButton = false, cancelEnabled = false;
    struct Row {
        int image;
        QStringList columns;
        quillmere::TProcessItem *record;
    };
    QList<Row> rows;
    // Called with every label text, as it is written.
    std::function<void(const QString &)> onLabel;
    void SetProcessingText(const QString &t) override {
        labels << t;
        if (onLabel)
            onLabel(t);
    }
    void SetProgress(int mn, int mx, int pos) override {
        minimum = mn;
        maximum = mx;
        position = pos;
    }
    void SetProgressPosition(int pos) override { position = pos; }
    void ShowCloseButton() override { closeButton = true; }
    void EnableCancelButton() override { cancelEnabled = true; }
    void SetErrorText(const QString &t) override { errorText = t; }
    void SetSuccessText(const QString &t) override { successText = t; }
    void AddRow(int image, const QStringList &columns, quillmere::TProcessItem *record) override {
        rows.push_back({image, columns, record});
    }
};

class Site : public addin::ExplorerSite {
public:
    explicit Site(QObject *explorer) : m_explorer(explorer) {}
    QObject *explorerObject() const override { return m_explorer; }
    QString currentFolderPath() const override { return QStringLiteral("Personal folders\\Inbox"); }
    void addSubpane(addin::OlForm *, const addin::FormsManagerItem &) override {}
    void setSubpaneVisible(addin::OlForm *, bool) override {}
    void removeSubpane(addin::OlForm *form) override { form->setParent(nullptr); }

private:
    QObject *m_explorer;
};

class Host : public addin::HostServices {
public:
    explicit Host(QObject *app) : m_app(app) {}
    QObject *application() const override { return m_app; }
    // The window of every explorer; none unless a test sets it.
    addin::ExplorerSite *site = nullptr;
    addin::ExplorerSite *explorerSite(QObject *) const override { return site; }
    void reportError(const QString &, const QString &message) override { errors << message; }
    QStringList errors;

private:
    QObject *m_app;
};

} // namespace
