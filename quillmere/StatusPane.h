#pragma once
// The status pane below the item list: progress of a run over selected mails, one row per
// success or error, the counters, and Cancel (later Close). What the run writes is shown at
// most every FlushIntervalMs, new rows appended in one step, so that a run's cost does not
// grow with its rows; Close and the end of a run show everything at once.

#include "ProcessItem.h"
#include "addin/FormsManager.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillmere {

class TadxOlForm2 : public addin::OlForm, public IRunStatusPane {
    Q_OBJECT
public:
    explicit TadxOlForm2(QWidget *parent = nullptr);

    QWidget *RzPanel1;
    QLabel *Image1;
    QLabel *ProcessingLabel;
    QProgressBar *ProgressBar1;
    QLabel *Image2;
    QTreeWidget *ElTree1;
    QWidget *RzPanel2;
    QPushButton *CancelCloseButton;
    QStatusBar *RzStatusBar1;
    QLabel *RzStatusPane1;
    QProgressBar *RzProgressStatus1;
    QLabel *RzClockStatus1;
    QLabel *RzStatusPane2;
    // Row images: 0 error, 2 success.
    QList<QIcon> ImageList1;

    static constexpr int FlushIntervalMs = 100;

    // The run record of a row.
    static TProcessItem *RecordOf(const QTreeWidgetItem *row);
    // Shows what the run wrote and has not been shown yet.
    void Flush();

    // Handlers.
    void adxOlFormCreate(QObject *Sender);
    void CancelCloseClick(QObject *Sender);
    void ElTree1DblClick(QObject *Sender);

    // IRunStatusPane
    void SetProcessingText(const QString &text) override;
    void SetProgress(int minimum, int maximum, int position) override;
    void SetProgressPosition(int position) override;
    void ShowCloseButton() override;
    void EnableCancelButton() override;
    void SetErrorText(const QString &text) override;
    void SetSuccessText(const QString &text) override;
    void AddRow(int image, const QStringList &columns, TProcessItem *record) override;

private:
    void openScriptAtError(TErrorObject *error, TTreeEvent *script);
    // Flushes now when the last flush is FlushIntervalMs old, else once that time is up.
    void changed();
    QTimer *m_clock;
    QTimer *m_flushTimer;
    QElapsedTimer m_sinceFlush;
    std::optional<QString> m_processingText, m_errorText, m_successText;
    std::optional<int> m_position;
    struct NewRow {
        int image;
        QStringList columns;
        TProcessItem *record;
    };
    QList<NewRow> m_newRows;
};

// The line an error gets in a script page's error list: time, " [LineNo] ", line,
// " [ERROR] ", message.
QString ErrorListLine(const TErrorObject &error);

// The caption of the Cancel button while a batch runs.
extern const char *const CancelCaption; // "&Cancel"

} // namespace quillmere
