#pragma once
// The dialogs of the Quillmere tests answered without a person: every task dialog and message
// is recorded, task dialogs are answered OK and input boxes with their prompt reversed.
#include "ui/TaskDialog.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>

struct RecordingPresenter : ui::DialogPresenter {
    QStringList taskDialogs;             // the content of each task dialog
    QList<QStringList> taskDialogFields; // title, header, instruction, content, footer of each
    QStringList messages;                // the text of each message
    QStringList shown;                   // task-dialog contents and message texts, in order
    std::function<void()> onMessage;     // called after each message, when set

    int showTaskDialog(const ui::TaskDialog &d, QWidget *) override {
        taskDialogs << d.Content;
        taskDialogFields << QStringList{d.Title, d.ShowHeader ? d.HeaderText : QString(), d.Instruction,
                                        d.Content, d.ShowFooter ? d.Footer : QString()};
        shown << d.Content;
        return ui::tdbOK;
    }
    void showMessage(const QString &text, const QString &, QWidget *) override {
        messages << text;
        shown << text;
        if (onMessage)
            onMessage();
    }
    bool inputBox(const QString &, const QString &prompt, QString &value, QWidget *) override {
        value = prompt;
        std::reverse(value.begin(), value.end());
        return true;
    }
    void clear() {
        taskDialogs.clear();
        taskDialogFields.clear();
        messages.clear();
        shown.clear();
        onMessage = nullptr;
    }
};
