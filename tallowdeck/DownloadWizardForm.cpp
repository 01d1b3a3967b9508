// The layout of the download wizard: its header, the seven pages of its page control with the
// query editor, its lexer and toolbar, the query builder and the result grid, the non-visual
// components, and the wiring of every control to the wizard's handlers.
#include "DownloadWizard.h"

#include "db/MyDataModel.h"
#include "db/MyDataSet.h"
#include "ui/FileDialogs.h"
#include "ui/QueryBuilder.h"
#include "ui/QueryBuilderView.h"
#include "ui/SyntaxEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace tallowdeck {

namespace {

// font() returns a const reference, so the font is copied, changed and set back; family and size
// stay as the label received them. The label belongs to `parent`, which deletes it.
QLabel *bold(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The word groups of the "MySQL SQL" lexer after its key words: (style name, upper case, words).
struct WordGroup {
    // Serves as the style's name and as the rule's name. buildForm() looks up "Function" and
    // "Reserved word" by these names, so a group renamed here has to be renamed there as well.
    const char *style;
    // True for the groups that buildForm() switches to upper-case display. That switch is made by
    // style name, so the flag and the list of names there have to be kept in step.
    bool upperCase;
    // Words separated by single spaces, which makeSqlLexer() turns into the bars of a regular
    // expression. A double space would produce an empty alternative that matches nothing at all as
    // a word. Adjacent literals are joined without a gap, so a line that is continued must end in
    // a space: without it "lower " and "lpad" would become the one word "lowerlpad".
    const char *words;
};
// The position in this array selects both colour and token type in makeSqlLexer(): the first group
// gets groupColors[0] and type 7, the fifth gets groupColors[4] and type 11. A new group therefore
// needs a colour at the same position, or the lookup reads past the end of the colour array.
const WordGroup sqlWordGroups[] = {
    {"Operator word", false,
     "and as asc between by case cross desc distinct else end exists in inner is join left like limit not "
     "null "
     "on or outer right then using when xor"},
    {"Function", true,
     "abs acos adddate addtime aes_decrypt aes_encrypt ascii asin atan atan2 avg bin bit_and bit_count "
     "bit_length bit_or bit_xor cast ceil ceiling char_length character_length charset coalesce collation "
     "compress concat concat_ws connection_id conv convert convert_tz cos cot count crc32 curdate "
     "current_date current_time current_timestamp current_user curtime date_add date_format date_sub "
     "datediff day dayname dayofmonth dayofweek dayofyear decode degrees elt encode exp extract field "
     "find_in_set floor format found_rows from_days from_unixtime get_format get_lock greatest "
     "group_concat hex hour if ifnull inet_aton inet_ntoa instr is_free_lock is_used_lock isnull last_day "
     "last_insert_id lcase least length ln load_file localtime localtimestamp locate log log10 log2 lower "
     "lpad ltrim make_set makedate maketime max md5 microsecond mid min minute mod month monthname now "
     "nullif oct octet_length ord period_add period_diff pi position pow power quarter quote radians rand "
     "release_lock repeat replace reverse round row_count rpad rtrim schema sec_to_time second "
     "session_user sha1 sha2 sign sin sleep soundex space sqrt std stddev stddev_pop stddev_samp "
     "str_to_date strcmp subdate substr substring substring_index subtime sum sysdate system_user tan "
     "time_format time_to_sec timediff timestampadd timestampdiff to_days trim truncate ucase uncompress "
     "uncompressed_length unhex unix_timestamp upper utc_date utc_time utc_timestamp uuid uuid_short "
     "var_pop var_samp variance version week weekday weekofyear year yearweek"},
    {"Reserved word", true,
     "add all alter both call cascade change check column constraint database default describe explain "
     "foreign grant index into key lock natural primary references rename set show table unique"},
    {"System table", false,
     "columns_priv column_stats db event func general_log global_priv gtid_slave_pos help_category "
     "help_keyword help_relation help_topic index_stats innodb_index_stats innodb_table_stats plugin proc "
     "procs_priv proxies_priv roles_mapping servers slow_log table_stats tables_priv time_zone "
     "time_zone_leap_second time_zone_name time_zone_transition time_zone_transition_type "
     "transaction_registry user slave_master_info slave_relay_log_info slave_worker_info"},
    {"Data type", false,
     "bigint binary bit blob char date datetime decimal double enum float int longblob longtext mediumblob "
     "mediumint mediumtext smallint text time timestamp tinyint varchar"},
};

// The "MySQL SQL" lexer: strings, names, numbers, the three comment forms, symbols, key words
// and the word groups, each group a rule of its own ahead of the names.
ui::RegexLexer *makeSqlLexer(QObject *owner) {
    // A style is added before the rule that uses it, because the rule refers to it by the index
    // AddStyle() returns. The rules also carry a token type: 1 for comments, 2 for identifiers, 3
    // for symbols, 4 for strings, 5 and 6 for numbers, and 7 upward for the word groups.
    auto *lexer = new ui::RegexLexer(QStringLiteral("MySQL SQL"), QStringLiteral("sql"), owner);
    lexer->setObjectName(QStringLiteral("SyntAnalyzer1"));
    const QString courier = QStringLiteral("Courier New");
    // Default text and identifiers take the palette's text colour, read once while the lexer is
    // built. The other styles have fixed colours.
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    lexer->AddStyle(QStringLiteral("Default"), text, false, QColor(), courier, 10);
    const int comment =
        lexer->AddStyle(QStringLiteral("Comment"), QColor(0, 128, 0), false, QColor(), courier, 10);
    const int string =
        lexer->AddStyle(QStringLiteral("String"), QColor(0, 0, 255), false, QColor(), courier, 10);
    const int number =
        lexer->AddStyle(QStringLiteral("Number"), QColor(0, 0, 128), false, QColor(), courier, 10);
    const int symbol =
        lexer->AddStyle(QStringLiteral("Symbol"), QColor(128, 0, 0), false, QColor(), courier, 10);
    const int name = lexer->AddStyle(QStringLiteral("Identifier"), text, false, QColor(), courier, 10);
    const int keyword =
        lexer->AddStyle(QStringLiteral("Key word"), QColor(0, 0, 160), true, QColor(), courier, 10);
    const QColor groupColors[] = {QColor(0, 0, 160), QColor(128, 0, 128), QColor(0, 0, 160),
                                  QColor(0, 128, 128), QColor(128, 64, 0)};
    lexer->AddRule(QStringLiteral("Comment 1"), comment, 1, QStringLiteral("(?s)/\\*.*?(\\*/|\\Z)"));
    // This form and the next stop before the line break, so the following line is coloured afresh.
    lexer->AddRule(QStringLiteral("Comment 2"), comment, 1, QStringLiteral("--[^\\n]*"));
    lexer->AddRule(QStringLiteral("Comment 3"), comment, 1, QStringLiteral("\\#[^\\n]*"));
    // The closing quote is optional and line breaks are excluded, so a string still being typed is
    // coloured to the end of its line and not beyond. A doubled quote is not treated specially:
    // 'it''s' gives two adjacent strings, 'it' and 's'.
    lexer->AddRule(QStringLiteral("String 1"), string, 4, QStringLiteral("\"[^\"\\n]*\"?"));
    lexer->AddRule(QStringLiteral("String 2"), string, 4, QStringLiteral("'[^'\\n]*'?"));
    // The first type not taken by the fixed rules, whose numbers are 1 to 6.
    int type = 7;
    for (const WordGroup &group : sqlWordGroups) {
        // Uses `type` before AddRule() below increments it, so the first pass reads colour 0 and
        // the last one colour 4. Moving the increment above this line would shift the colours by
        // one and overrun the array.
        const int style = lexer->AddStyle(QLatin1String(group.style), groupColors[type - 7], group.upperCase,
                                          QColor(), courier, 10);
        const QString words = QString::fromLatin1(group.words).replace(QLatin1Char(' '), QLatin1Char('|'));
        // The look-around on both sides accepts whole words only, with $ counted as part of a
        // word: "min" is not found inside "minute" or "a$min". It also makes the order of
        // alternatives harmless. On "datetime" the earlier "date" fits first, fails because a "t"
        // follows, and the match moves on to "datetime".
        lexer->AddRule(QLatin1String(group.style), style, type++,
                       QStringLiteral("(?<![\\w$])(%1)(?![\\w$])").arg(words));
    }
    // Added after the word groups, because this pattern fits their words too.
    lexer->AddRule(QStringLiteral("Identifier"), name, 2, QStringLiteral("[a-z_]\\w*"));
    // Added ahead of Integer, whose pattern already fits the leading digits of a number with a
    // fraction.
    lexer->AddRule(QStringLiteral("Float"), number, 6, QStringLiteral("\\d+ \\. \\d+ (e [\\+\\-]? \\d+)?"));
    lexer->AddRule(QStringLiteral("Integer"), number, 5, QStringLiteral("\\d+"));
    // A run of symbols becomes one token, so "<=" is not split. The pattern also fits "--" and the
    // slash of a block comment, which is why the comment rules are added earlier.
    lexer->AddRule(QStringLiteral("Symbol"), symbol, 3, QStringLiteral("[/,\\.;:\\(\\)=<>\\+\\-]+"));
    // These words belong to none of the groups above. They are tied to type 2, the type of the
    // Identifier rule, so they are found as names and then given the key word style.
    lexer->AddKeywords(QStringLiteral("create delete drop from group having insert order select union update "
                                      "values where")
                           .split(QLatin1Char(' ')),
                       2, keyword);
    return lexer;
}

// A red cross in a circle.
QPixmap errorImage() {
    QPixmap pixmap(14, 14);
    // A new pixmap has undefined contents, so it is made transparent before drawing; otherwise the
    // corners outside the circle could show leftovers.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    // The circle spans 1 to 13 in both directions and so has its centre at 7. The strokes of the
    // cross run from 4.5 to 9.5, which has the same middle.
    p.drawEllipse(QRectF(1, 1, 12, 12));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
    return pixmap;
}

} // namespace

// Works in three stages: the pages with their controls, then the components without a display,
// then the connections. Because the handlers are connected last, signals raised while the controls
// are filled, such as the tab change from adding the first tab, do not reach handlers that use
// members still null.
void TDownload::buildForm() {
    setObjectName(QStringLiteral("Download"));
    setWindowTitle(QStringLiteral("Download Mail"));
    resize(560, 460);

    auto *outer = new QVBoxLayout(this);
    auto *header = new QVBoxLayout;
    QLabel *title = bold(QStringLiteral("Download"), this);
    header->addWidget(title);
    header->addWidget(new QLabel(QStringLiteral("Download Messages directly from a MySQL Server"), this));
    outer->addLayout(header);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("cPageControl1"));
    outer->addWidget(pages);

    // Page 0: method.
    methodPage = form::page(pages, "sTabSheet2");
    {
        // The braces around each page's code keep the short layout names local, so they can be
        // used again on the next page. The controls that handlers need are kept in members; the
        // rest live on through their parents.
        auto *l = new QVBoxLayout(methodPage);
        l->addWidget(bold(QStringLiteral("Select your Download Method"), methodPage));
        l->addWidget(new QLabel(
            QStringLiteral(
                "Choose from the selections below, to easily download E-mails from a MySQL Server;"),
            methodPage));
        queryMethod = new QRadioButton(QStringLiteral("Query"), methodPage);
        queryMethod->setObjectName(QStringLiteral("cQuerySelectRB1"));
        // methodContinueClick() tests this button alone and treats the other case as the table
        // method, so one choice has to be set from the start. Radio buttons with the same parent
        // exclude each other without a button group.
        queryMethod->setChecked(true);
        l->addWidget(queryMethod);
        auto *d1 =
            new QLabel(QStringLiteral("Design a Query to easily sort and retrieve your E-mails!  Using a "
                                      "Query you can choose which E-mails are downloaded"),
                       methodPage);
        d1->setWordWrap(true);
        l->addWidget(d1);
        tableMethod = new QRadioButton(QStringLiteral("Select Table/Field - Quick"), methodPage);
        tableMethod->setObjectName(QStringLiteral("cQuerySelectRB2"));
        l->addWidget(tableMethod);
        auto *d2 =
            new QLabel(QStringLiteral("Easily select a entire Field-Table and Download complete data from "
                                      "that Field -"),
                       methodPage);
        d2->setWordWrap(true);
        l->addWidget(d2);
        methodCancelButton = form::button("sButton3", QStringLiteral("&Cancel"), methodPage);
        methodContinueButton = form::button("sContinue2", QStringLiteral("&Continue>"), methodPage);
        l->addStretch();
        form::footer(l, methodPage, {methodCancelButton, methodContinueButton});
    }

    // Page 1: query.
    queryPage = form::page(pages, "sTabSheet1");
    {
        auto *l = new QVBoxLayout(queryPage);
        // The wizard finds these tabs by widget, through indexOf() and currentWidget(), and not by
        // a fixed number, so their order can change without touching the handlers. The first tab
        // added becomes the current one.
        queryTabs = new QTabWidget(queryPage);
        queryTabs->setObjectName(QStringLiteral("sPageControl2"));
        l->addWidget(queryTabs);

        queryTab = new QWidget(queryTabs);
        queryTab->setObjectName(QStringLiteral("sTabSheet4"));
        auto *q = new QVBoxLayout(queryTab);
        auto *tools = new QToolBar(queryTab);
        openSqlButton = new QToolButton(tools);
        openSqlButton->setObjectName(QStringLiteral("dxBarButton1"));
        openSqlButton->setText(QStringLiteral("&Open..."));
        openSqlButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        tools->addWidget(openSqlButton);
        q->addWidget(tools);
        saveSqlButton = new QToolButton(tools);
        saveSqlButton->setObjectName(QStringLiteral("dxBarButton2"));
        saveSqlButton->setText(QStringLiteral("Save &As..."));
        tools->addWidget(saveSqlButton);
        sqlLexer = makeSqlLexer(this);
        sqlEditor = new ui::SyntaxEditor(queryTab);
        sqlEditor->setObjectName(QStringLiteral("SyntaxMemo1"));
        sqlEditor->SetLexer(sqlLexer);
        sqlEditor->setTabWidth(4);
        // Key words, reserved words and function names show in upper case.
        for (const char *style : {"Key word", "Reserved word", "Function"})
            sqlEditor->SendScintilla(QsciScintillaBase::SCI_STYLESETCASE,
                                     sqlLexer->StyleIndex(QLatin1String(style)),
                                     QsciScintillaBase::SC_CASE_UPPER);
        sqlEditor->SetText(QStringLiteral("/*\nDesign Query that will bring back the\nprevious uploaded "
                                          "E-mails\n(#note) - requires that a previous upload in %% "
                                          "format\nDesign a Query that will contain the appropriate "
                                          "Field\n*/\nSELECT* from MyTable"));
        // The editor commands.
        tools->addSeparator();
        // Find, Search Again and Print run through guarded() because they open dialogs and report
        // their outcome, while the first four go straight to the editor. The array is local, but
        // each connection holds its own copy of the function, so the actions still work after
        // buildForm() returns.
        const std::pair<const char *, std::function<void()>> commands[] = {
            {"Copy", [this] { sqlEditor->copy(); }},
            {"Clear", [this] { sqlEditor->clear(); }},
            {"Redo", [this] { sqlEditor->redo(); }},
            {"Undo", [this] { sqlEditor->undo(); }},
            {"Find", [this] { guarded([this] { findText(false); }); }},
            {"Search Again", [this] { guarded([this] { findText(true); }); }},
            {"Print", [this] { guarded([this] { printText(); }); }}};
        for (const auto &[caption, command] : commands)
            tools->addAction(QLatin1String(caption), this, command);
        structureTree = new QTreeWidget(queryTab);
        structureTree->setObjectName(QStringLiteral("SyntaxTreeView1"));
        structureTree->setHeaderHidden(true);
        structureTree->setMaximumWidth(150);
        auto *split = new QHBoxLayout;
        split->addWidget(structureTree);
        // The stretch factor gives the editor the width left over, while the tree keeps to its
        // maximum of 150.
        split->addWidget(sqlEditor, 1);
        q->addLayout(split, 1);
        statusList = new QListWidget(queryTab);
        statusList->setObjectName(QStringLiteral("RzListBox1"));
        statusList->setMaximumHeight(60);
        q->addWidget(statusList);
        auto *runRow = new QHBoxLayout;
        runRow->addStretch();
        runButton = form::button("sSpeedButton1", QStringLiteral("Run"), queryTab);
        runRow->addWidget(runButton);
        q->addLayout(runRow);
        queryTabs->addTab(queryTab, QStringLiteral("Query"));

        // Created ahead of the builder view, which takes it as an argument. The view shows this
        // object's statement, and queryBuilderSQLUpdated() asks the view to refresh.
        queryBuilder = new ui::QueryBuilder(this);
        queryBuilder->setObjectName(QStringLiteral("acQueryBuilder1"));
        builderTab = new QWidget(queryTabs);
        builderTab->setObjectName(QStringLiteral("sTabSheet5"));
        auto *b = new QVBoxLayout(builderTab);
        builderView = new ui::QueryBuilderView(queryBuilder, builderTab);
        b->addWidget(builderView, 1);
        auto *builderRow = new QHBoxLayout;
        builderRow->addStretch();
        builderReturnButton = form::button("sSpeedButton2", QStringLiteral("Return to Query"), builderTab);
        builderRunButton = form::button("sSpeedButton4", QStringLiteral("Run"), builderTab);
        builderRow->addWidget(builderReturnButton);
        builderRow->addWidget(builderRunButton);
        b->addLayout(builderRow);
        queryTabs->addTab(builderTab, QStringLiteral("Query Builder"));

        resultsTab = new QWidget(queryTabs);
        resultsTab->setObjectName(QStringLiteral("sTabSheet6"));
        auto *r = new QVBoxLayout(resultsTab);
        resultGrid = new QTableView(resultsTab);
        resultGrid->setObjectName(QStringLiteral("cxGrid1"));
        // The grid is for looking at the result: cells cannot be opened for editing, and a click
        // selects the whole row.
        resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        resultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        r->addWidget(resultGrid);
        auto *back = new QHBoxLayout;
        back->addStretch();
        resultsReturnButton = form::button("sSpeedButton3", QStringLiteral("Return to Query"), resultsTab);
        back->addWidget(resultsReturnButton);
        r->addLayout(back);
        queryTabs->addTab(resultsTab, QStringLiteral("Results"));

        queryCancelButton = form::button("sButton1", QStringLiteral("&Cancel"), queryPage);
        queryContinueButton = form::button("sButton2", QStringLiteral("&Continue>"), queryPage);
        // Stays disabled until RunQuery() has found at least one row.
        queryContinueButton->setEnabled(false);
        queryBackButton = form::button("sButton4", QStringLiteral("Back"), queryPage);
        l->addStretch();
        form::footer(l, queryPage, {queryBackButton, queryCancelButton, queryContinueButton});
    }

    // Page 2: table and column.
    tablePage = form::page(pages, "sTabSheet3");
    {
        auto *l = new QVBoxLayout(tablePage);
        l->addWidget(bold(QStringLiteral("Select Table and Field to Download Mail"), tablePage));
        auto *hint =
            new QLabel(QStringLiteral("Your selection should contain the required LongBlob Format that "
                                      "will be needed to import mail into Outlook- "),
                       tablePage);
        hint->setWordWrap(true);
        l->addWidget(hint);
        l->addWidget(new QLabel(QStringLiteral("*Selected Table for Mapping ::"), tablePage));
        auto *t = new QHBoxLayout;
        t->addWidget(new QLabel(QStringLiteral("Table::"), tablePage));
        sTableList = new QComboBox(tablePage);
        sTableList->setObjectName(QStringLiteral("sTableList"));
        t->addWidget(sTableList, 1);
        l->addLayout(t);
        l->addWidget(
            new QLabel(QStringLiteral("*Select Field containing Mail format Data :: (BLOB)"), tablePage));
        auto *f = new QHBoxLayout;
        f->addWidget(new QLabel(QStringLiteral("Field::"), tablePage));
        tableFieldList = new QComboBox(tablePage);
        tableFieldList->setObjectName(QStringLiteral("sComboBox1"));
        f->addWidget(tableFieldList, 1);
        l->addLayout(f);
        tableCancelButton = form::button("sButton5", QStringLiteral("&Cancel"), tablePage);
        tableBackButton = form::button("sButton6", QStringLiteral("Back"), tablePage);
        tableContinueButton = form::button("sButton7", QStringLiteral("&Continue>"), tablePage);
        // Enabled by tableFieldChange() once a column is chosen. Choosing a table alone is not
        // enough, because that merely fills the column list.
        tableContinueButton->setEnabled(false);
        l->addStretch();
        form::footer(l, tablePage, {tableBackButton, tableCancelButton, tableContinueButton});
    }

    // Page 3: direct review.
    tableReviewPage = form::page(pages, "sTabSheet7");
    {
        auto *l = new QVBoxLayout(tableReviewPage);
        l->addWidget(bold(QStringLiteral("Review MySQL Download Request ::"), tableReviewPage));
        l->addWidget(new QLabel(
            QStringLiteral(
                "Click the Download button - to start importing your E-mail to the selected folder-"),
            tableReviewPage));
        // Empty until tableContinueClick() fills in table, column and row count.
        tableReviewText = form::label("sLabel21", QString(), tableReviewPage);
        l->addWidget(tableReviewText);
        auto *notice =
            new QLabel(QStringLiteral("Notice:: Field must contain LongBlob Data (From Upload) to import "
                                      "correctly - this format is generated from Upload!"),
                       tableReviewPage);
        notice->setWordWrap(true);
        l->addWidget(notice);
        // This caption is a placeholder; FormCreate() replaces it, here and on the query review
        // page, with one that names the folder.
        tableFolderLabel =
            form::label("sLabel23", QStringLiteral("Active Download Folder::"), tableReviewPage);
        l->addWidget(tableFolderLabel);
        tableReviewCancelButton = form::button("sButton8", QStringLiteral("&Cancel"), tableReviewPage);
        tableReviewBackButton = form::button("sButton9", QStringLiteral("Back"), tableReviewPage);
        downloadTableButton = form::button("sButton10", QStringLiteral("&Download>"), tableReviewPage);
        l->addStretch();
        form::footer(l, tableReviewPage,
                     {tableReviewBackButton, tableReviewCancelButton, downloadTableButton});
    }

    // Page 4: progress.
    progressPage = form::page(pages, "sTabSheet8");
    {
        auto *l = new QVBoxLayout(progressPage);
        ProgLBL = form::label("ProgLBL", QStringLiteral("Preparing Download......."), progressPage);
        QFont big = ProgLBL->font();
        big.setPointSize(big.pointSize() + 4);
        ProgLBL->setFont(big);
        l->addWidget(ProgLBL);
        l->addWidget(new QLabel(QStringLiteral("Please wait as messages are downloaded::"), progressPage));
        sProg = new QProgressBar(progressPage);
        sProg->setObjectName(QStringLiteral("sProg"));
        sProg->setTextVisible(false);
        // With minimum and maximum both 0 QProgressBar shows a busy indicator. It covers the wait
        // before the download, until downloadBegun() sets RowCount as the maximum.
        sProg->setMaximum(0);
        sProg->setValue(0);
        l->addWidget(sProg);
        LBLLoad = form::label("LBLLoad", QStringLiteral("Downloading::"), progressPage);
        l->addWidget(LBLLoad);
        l->addWidget(new QLabel(QStringLiteral("Message Import Report::"), progressPage));
        reportPages = new QTabWidget(progressPage);
        reportPages->setObjectName(QStringLiteral("sPageControl3"));
        auto *general = new QWidget(reportPages);
        auto *g = new QVBoxLayout(general);
        successLabel = form::label("sLabel36", QStringLiteral("Download Success :: 0"), general);
        importErrorLabel = form::label("sLabel37", QStringLiteral("E-Mail Import Error :: 0"), general);
        rowTimeLabel = form::label("sLabel38", QStringLiteral("Item Download Process Time ::"), general);
        g->addWidget(successLabel);
        g->addWidget(importErrorLabel);
        g->addWidget(rowTimeLabel);
        reportPages->addTab(general, QStringLiteral("General Report"));
        reportPages->addTab(new QWidget(reportPages), QStringLiteral("Errors"));
        reportPages->setTabVisible(1, false);
        l->addWidget(reportPages);
        progressCancelButton = form::button("sButton11", QStringLiteral("&Cancel"), progressPage);
        finishButton = form::button("sButton13", QStringLiteral("&Finish"), progressPage);
        // downloadCompleted() enables Finish and disables Cancel in the same step, so the two
        // buttons change places at the end of a run.
        finishButton->setEnabled(false);
        l->addStretch();
        form::footer(l, progressPage, {progressCancelButton, finishButton});
    }

    // Page 5: the query's message column.
    queryFieldPage = form::page(pages, "sTabSheet");
    {
        auto *l = new QVBoxLayout(queryFieldPage);
        l->addWidget(bold(QStringLiteral("Select Field containing Download Mail"), queryFieldPage));
        auto *hint =
            new QLabel(QStringLiteral("Your selection should contain the required LongBlob format, that "
                                      "will be needed to import mail into Outlook- "),
                       queryFieldPage);
        hint->setWordWrap(true);
        l->addWidget(hint);
        l->addWidget(
            new QLabel(QStringLiteral("*Select Field containing Mail format Data :: (LongBlob from Upload)"),
                       queryFieldPage));
        auto *f = new QHBoxLayout;
        f->addWidget(new QLabel(QStringLiteral("Field::"), queryFieldPage));
        queryFieldList = new QComboBox(queryFieldPage);
        queryFieldList->setObjectName(QStringLiteral("sComboBox2"));
        f->addWidget(queryFieldList, 1);
        l->addLayout(f);
        queryFieldCancelButton = form::button("sButton12", QStringLiteral("&Cancel"), queryFieldPage);
        queryFieldBackButton = form::button("sButton14", QStringLiteral("Back"), queryFieldPage);
        queryFieldContinueButton = form::button("sButton15", QStringLiteral("&Continue>"), queryFieldPage);
        // queryFieldChange() enables this for an index of 0 or more and disables it again at -1,
        // the state in which queryContinueClick() leaves the list.
        queryFieldContinueButton->setEnabled(false);
        l->addStretch();
        form::footer(l, queryFieldPage,
                     {queryFieldBackButton, queryFieldCancelButton, queryFieldContinueButton});
    }

    // Page 6: query review.
    queryReviewPage = form::page(pages, "sTabSheet9");
    {
        auto *l = new QVBoxLayout(queryReviewPage);
        l->addWidget(bold(QStringLiteral("Review MySQL Query Download Request ::"), queryReviewPage));
        l->addWidget(new QLabel(
            QStringLiteral(
                "Click the Download button - to start importing your E-mail to the selected folder-"),
            queryReviewPage));
        queryFolderLabel =
            form::label("sLabel32", QStringLiteral("Active Download Folder::"), queryReviewPage);
        l->addWidget(queryFolderLabel);
        auto *notice =
            new QLabel(QStringLiteral("Notice:: Field must contain LongBlob (From Upload)  Data to import "
                                      "correctly - this format is generated from Upload!"),
                       queryReviewPage);
        notice->setWordWrap(true);
        l->addWidget(notice);
        queryReviewCancelButton = form::button("sButton16", QStringLiteral("&Cancel"), queryReviewPage);
        queryReviewBackButton = form::button("sButton17", QStringLiteral("Back"), queryReviewPage);
        downloadQueryButton = form::button("sButton18", QStringLiteral("&Download>"), queryReviewPage);
        l->addStretch();
        form::footer(l, queryReviewPage,
                     {queryReviewBackButton, queryReviewCancelButton, downloadQueryButton});
    }

    // The parent owns the query and the model, so they are deleted with the dialog. FormCreate()
    // gives the query its connection, which has to happen before a statement is executed.
    query = new db::MyQuery(this);
    query->setObjectName(QStringLiteral("MyQuery1"));
    resultModel = new db::MyDataModel(this);
    // The model stays bound to this query for the life of the form, so the grid follows whatever
    // was executed last, the probes of the table page included.
    resultModel->setDataSet(query);
    resultGrid->setModel(resultModel);
    // The position is a character offset into the statement, which queryBuilderSQLError() turns
    // into a line. Both callbacks capture `this` and are set before FormCreate() first refreshes
    // the builder's metadata.
    queryBuilder->OnSQLError = [this](ui::QueryBuilder *, int position, const QString &text) {
        // The inner function captures `position` and `text` by reference, so it has to run before
        // this callback returns; it must not be queued in this form.
        guarded([&] { queryBuilderSQLError(position, text); });
    };
    queryBuilder->OnSQLUpdated = [this](ui::QueryBuilder *) {
        guarded([this] { queryBuilderSQLUpdated(); });
    };
    connect(queryTabs, &QTabWidget::currentChanged, this, [this] { guarded([this] { queryTabsChange(); }); });
    // The list has a single image, so it is index 0, the ImageIndex that repaintGutter() gives to
    // an error mark.
    sqlEditor->SetImages({errorImage()});
    // Sends the editor's events through eventFilter(), which starts a parse when the mouse leaves.
    // The filter compares with sqlEditor, so another widget needs a case of its own there.
    sqlEditor->installEventFilter(this);
    openSqlDialog = new ui::OpenDialog(this);
    openSqlDialog->setObjectName(QStringLiteral("OpenDialog1"));
    openSqlDialog->Title = QStringLiteral("Open SQL File");
    openSqlDialog->Filter = QStringLiteral("SQL|*.sql");
    openSqlDialog->DefaultExt = QStringLiteral("*.sql");

    // A new page's Cancel button has to be added to this list, or it does nothing. reject() closes
    // the dialog with a result different from the accept() of Finish, so the caller can tell the
    // two apart.
    for (QPushButton *cancel :
         {methodCancelButton, queryCancelButton, tableCancelButton, tableReviewCancelButton,
          progressCancelButton, queryFieldCancelButton, queryReviewCancelButton})
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(finishButton, &QPushButton::clicked, this, &QDialog::accept);
    // The method page and the progress page have no Back button: the first has nothing before it,
    // and a started download is left by Cancel or Finish.
    for (QPushButton *back : {queryBackButton, tableBackButton, tableReviewBackButton, queryFieldBackButton,
                              queryReviewBackButton})
        connect(back, &QPushButton::clicked, this, [this] { guarded([this] { backClick(); }); });
    // Connects a button to a member function and wraps the call in guarded(). The handler pointer
    // is captured by value, because the connection outlives this helper, which is a local
    // variable. The lambda takes no argument, so the checked flag that clicked() sends is dropped.
    const auto on = [this](QPushButton *b, void (TDownload::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(methodContinueButton, &TDownload::methodContinueClick);
    on(runButton, &TDownload::runClick);
    on(builderReturnButton, &TDownload::builderReturnClick);
    on(resultsReturnButton, &TDownload::resultsReturnClick);
    // Both Run buttons share one handler, which executes the editor's text. That also suits the
    // builder tab, because queryBuilderSQLUpdated() copies the builder's statement to the editor
    // while that tab is in front.
    on(builderRunButton, &TDownload::runClick);
    on(queryContinueButton, &TDownload::queryContinueClick);
    on(queryFieldContinueButton, &TDownload::queryFieldContinueClick);
    on(downloadQueryButton, &TDownload::downloadFromQueryClick);
    on(tableContinueButton, &TDownload::tableContinueClick);
    on(downloadTableButton, &TDownload::downloadFromTableClick);
    // Connected by hand, as `on` accepts QPushButton and this is a QToolButton.
    connect(openSqlButton, &QToolButton::clicked, this, [this] { guarded([this] { openSqlClick(); }); });
    // The signal also sends the column, which the lambda leaves out. The item belongs to the tree
    // and is deleted when fillStructure() rebuilds it, so the handler must not keep the pointer.
    connect(structureTree, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { guarded([this, item] { structureTreeItemActivated(item); }); });
    connect(saveSqlButton, &QToolButton::clicked, this, [this] { guarded([this] { saveSqlClick(); }); });
    // currentIndexChanged is raised by changes from code too. The handlers rely on this: clearing
    // a column list or setting it to -1 disables Continue without a further call.
    connect(queryFieldList, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { queryFieldChange(); }); });
    connect(tableFieldList, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { tableFieldChange(); }); });
    // activated is raised by the user's choice and not by code, so filling the list sends no
    // statement to the server. It also comes when the same table is chosen again, which repeats
    // the probe and refreshes the row count.
    connect(sTableList, &QComboBox::activated, this, [this] { guarded([this] { sTableListChange(); }); });
}

} // namespace tallowdeck
