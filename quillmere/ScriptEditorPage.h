#pragma once
// The editor page of one open script: a PHP editor with completion of the scripting
// interface and the custom variables, parameter hints, the error panel with its list and
// gutter sign, and the overlay shown while the script is active.

#include "ui/SyntaxEditor.h"

#include <QFrame>
#include <QPointer>
#include <QSqlDatabase>
#include <QTimer>

#include <functional>

class QLabel;
class QListWidget;
class QToolBar;
class QToolButton;

namespace quillmere {

class TAddInModule;
class TTreeEvent;

class TScript : public QFrame {
    Q_OBJECT
public:
    explicit TScript(QWidget *parent = nullptr);

    // The template of a new script: "<?php", 12 empty lines, "?>".
    static QString NewScriptText();

    QFrame *Panel1;
    QFrame *Panel2;
    ui::SyntaxEditor *Syntax;
    ui::RegexLexer *SyntAnalyzer1;
    QFrame *EffectsPanel1;
    QLabel *AdvOfficeImage1;
    QFrame *ErrorSplitter; // the drag bar above ErrorPanel
    QFrame *ErrorPanel;
    QToolBar *RzToolbar1;
    QToolButton *BtnSave, *Btn, *BtnPrint, *BtnCancel;
    QListWidget *ErrorList;
    ui::CompletionList *AutoCompletePopup1;
    ui::CompletionList *AutoCompletePopup2;
    ui::ParamCompletion *ParamCompletion1;
    QTimer *Timer1;

    // Set by the script manager.
    TTreeEvent *TreeEvent = nullptr;
    // The tab page; its dynamic property "ImageIndex" shows the modified sign (1) or not (0).
    QPointer<QWidget> Page;
    std::function<void(TScript *page)> OnSyntaxMOuseEnter;
    std::function<void(ui::SyntaxEditor *syntax)> OnSyntTextChange;
    // The database of table Variables, read each time a list opens; the add-in module's
    // script catalogue when unset.
    QSqlDatabase Database;
    // The shared completion caches; the add-in module's when unset.
    TAddInModule *Module = nullptr;

    // Handlers.
    void SyntaxTextChanged(QObject *Sender, int pos, int count, int lineChange);
    void SyntaxMouseEnter(QObject *Sender);
    void SyntaxSelectionChanged(QObject *Sender);
    void AutoCompletePopup1GetAutoCompleteList(QObject *Sender, const QPoint &caret, QStringList &display,
                                               QStringList &insert);
    void AutoCompletePopup2GetAutoCompleteList(QObject *Sender, const QPoint &caret, QStringList &display,
                                               QStringList &insert);
    void AutoCompletePopup1AfterComplete(QObject *Sender, const QString &inserted);
    void Timer1Timer(QObject *Sender);
    void ParamCompletion1GetParams(QObject *Sender, const QString &funcName, int &position);
    void BtnCancelClick(QObject *Sender);
    void EffectsPanel1Resize(QObject *Sender);

    void BindGutterError(ui::GutterObject *gutter);
    void GutterErrorClick(QObject *Sender, int line, Qt::KeyboardModifiers shift);
    // What the status pane does to show an error: the red sign at `line` (from 0) with the
    // message as its hint.
    void MarkErrorLine(int line, const QString &hint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildList(ui::CompletionList *list, QStringList &cacheDisplay, QStringList &cacheInsert,
                     QStringList &display, QStringList &insert, bool withDollar);
};

// Lets the add-in module and the PHP module reach the editor pages: the error sign of a run
// error, and the source line of an error in the script's open page.
void InstallScriptEditorHooks(TAddInModule *module);

} // namespace quillmere
