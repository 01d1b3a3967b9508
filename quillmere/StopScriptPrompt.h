#pragma once
// The prompt of a compose run whose script runs on: a modal window with Stop, shown while
// the runner keeps the window's events flowing from inside the script.

#include <QDialog>

class QLabel;
class QPushButton;

namespace quillmere {

class TStopScriptPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TStopScriptPrompt(QWidget *parent = nullptr);

    QLabel *MessageLabel;
    QPushButton *StopButton;

    // Stop was pressed, or the prompt closed.
    bool StopAsked() const { return m_stopAsked; }

protected:
    void reject() override;

private:
    void askStop();
    bool m_stopAsked = false;
};

} // namespace quillmere
