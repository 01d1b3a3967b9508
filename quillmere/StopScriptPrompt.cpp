/*
 * Shows a modal window that records the wish to stop a script and leaves the stopping to others.
 * Whoever shows it has to poll StopAsked() and take the window down.
 */
#include "StopScriptPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

TStopScriptPrompt::TStopScriptPrompt(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StopScriptPrompt"));
    setWindowTitle(QStringLiteral("Quillmere"));
    setWindowModality(Qt::ApplicationModal);
    auto *column = new QVBoxLayout(this);
    MessageLabel = new QLabel(
        QStringLiteral("The PHP script of this mail is still running. Stop it to keep the mail as it is."),
        this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setWordWrap(true);
    column->addWidget(MessageLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    StopButton = new QPushButton(QStringLiteral("&Stop"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    buttons->addWidget(StopButton);
    column->addLayout(buttons);
    connect(StopButton, &QPushButton::clicked, this, &TStopScriptPrompt::askStop);
}

// Escape and the window's close button arrive here. The base class is not called, so the window
// stays visible with its "Stopping" text instead of vanishing while the script runs.
void TStopScriptPrompt::reject() { askStop(); }

void TStopScriptPrompt::askStop() {
    m_stopAsked = true;
    StopButton->setEnabled(false);
    MessageLabel->setText(QStringLiteral("Stopping the script..."));
}

} // namespace quillmere
