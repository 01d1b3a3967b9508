#pragma once
// A file-dialog presenter for tests: answers each chooser from a queue (an empty answer
// cancels) and records what it was asked.
#include "ui/FileDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

struct QueuedFileChooser : ui::FileDialogPresenter {
    QStringList answers; // taken from the front; "" cancels
    QStringList titles;
    QList<ui::OpenFileRequest> requests;

    bool answer(QString &out) {
        const QString a = answers.isEmpty() ? QString() : answers.takeFirst();
        if (a.isEmpty())
            return false;
        out = a;
        return true;
    }
    bool selectFolder(const QString &title, QString &folder, QWidget *) override {
        titles << title;
        return answer(folder);
    }
    bool openFile(const ui::OpenFileRequest &r, QString &fileName, QWidget *) override {
        titles << r.Title;
        requests << r;
        return answer(fileName);
    }
    bool saveFile(const ui::OpenFileRequest &r, QString &fileName, QWidget *) override {
        titles << r.Title;
        requests << r;
        return answer(fileName);
    }
};
