#include "DownloadWizard.h"

#include "ColumnValues.h"
#include "FormComponent.h"
#include "MessagePump.h"
#include "TallowdeckModule.h"
#include "db/MyConnection.h"
#include "db/MyDataModel.h"
#include "db/MyDataSet.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"
#include "redemption/RDOSession.h"
#include "ui/FileDialogs.h"
#include "ui/QueryBuilder.h"
#include "ui/QueryBuilderView.h"
#include "ui/SyntaxEditor.h"
#include "ui/TaskDialog.h"

#include <Qsci/qsciprinter.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace tallowdeck {

namespace {

const QString reviewTemplate =
    QStringLiteral("- Table = %TABLE%\r\r- Field = %FIELD%\r\r- Rows to Download = %COUNT%");

QLabel *bold(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The word groups of the "MySQL SQL" lexer after its key words: (style name, upper case, words).
struct WordGroup {
    const char *style;
    bool upperCase;
    const char *words;
};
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
ui::RegexLexer *sqlLexer(QObject *owner) {
    auto *lexer = new ui::RegexLexer(QStringLiteral("MySQL SQL"), QStringLiteral("sql"), owner);
    lexer->setObjectName(QStringLiteral("SyntAnalyzer1"));
    const QString courier = QStringLiteral("Courier New");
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
    lexer->AddRule(QStringLiteral("Comment 2"), comment, 1, QStringLiteral("--[^\\n]*"));
    lexer->AddRule(QStringLiteral("Comment 3"), comment, 1, QStringLiteral("\\#[^\\n]*"));
    lexer->AddRule(QStringLiteral("String 1"), string, 4, QStringLiteral("\"[^\"\\n]*\"?"));
    lexer->AddRule(QStringLiteral("String 2"), string, 4, QStringLiteral("'[^'\\n]*'?"));
    int type = 7;
    for (const WordGroup &group : sqlWordGroups) {
        const int style = lexer->AddStyle(QLatin1String(group.style), groupColors[type - 7], group.upperCase,
                                          QColor(), courier, 10);
        const QString words = QString::fromLatin1(group.words).replace(QLatin1Char(' '), QLatin1Char('|'));
        lexer->AddRule(QLatin1String(group.style), style, type++,
                       QStringLiteral("(?<![\\w$])(%1)(?![\\w$])").arg(words));
    }
    lexer->AddRule(QStringLiteral("Identifier"), name, 2, QStringLiteral("[a-z_]\\w*"));
    lexer->AddRule(QStringLiteral("Float"), number, 6, QStringLiteral("\\d+ \\. \\d+ (e [\\+\\-]? \\d+)?"));
    lexer->AddRule(QStringLiteral("Integer"), number, 5, QStringLiteral("\\d+"));
    lexer->AddRule(QStringLiteral("Symbol"), symbol, 3, QStringLiteral("[/,\\.;:\\(\\)=<>\\+\\-]+"));
    lexer->AddKeywords(QStringLiteral("create delete drop from group having insert order select union update "
                                      "values where")
                           .split(QLatin1Char(' ')),
                       2, keyword);
    return lexer;
}

// A red cross in a circle.
QPixmap errorImage() {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(QRectF(1, 1, 12, 12));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
    return pixmap;
}

db::MyConnection *connection() { return CurrentModule ? CurrentModule->MyConnection1 : nullptr; }

outlook::Application *application() {
    return CurrentModule ? qobject_cast<outlook::Application *>(CurrentModule->HostApplication()) : nullptr;
}

// The tables and views of the connection's current database and the server's system tables,
// with their columns.
QList<ui::MetadataObject> serverObjects(db::MyConnection *c) {
    QList<ui::MetadataObject> objects;
    if (!c || !c->Connected())
        return objects;
    db::LoudErrors loud(c);
    // The system databases' objects come after the current database's own.
    const QString where = QStringLiteral("WHERE TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN "
                                         "('information_schema', 'mysql', 'performance_schema')");
    const QString own = QStringLiteral("TABLE_SCHEMA <> IFNULL(DATABASE(), '')");
    QSqlQuery q = c->execute(
        QStringLiteral(
            "SELECT TABLE_NAME, TABLE_TYPE = 'VIEW', IF(%1, TABLE_SCHEMA, '') FROM information_schema.TABLES "
            "%2 ORDER BY %1, TABLE_SCHEMA, TABLE_NAME")
            .arg(own, where));
    QHash<QString, int> index;
    while (q.next()) {
        index.insert(q.value(2).toString() + QLatin1Char('.') + q.value(0).toString(), int(objects.size()));
        objects << ui::MetadataObject{q.value(0).toString(), q.value(1).toBool(), {}, q.value(2).toString()};
    }
    q = c->execute(
        QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, IF(%1, TABLE_SCHEMA, '') FROM "
                       "information_schema.COLUMNS %2 ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION")
            .arg(own, where));
    while (q.next())
        if (const auto it = index.constFind(q.value(2).toString() + QLatin1Char('.') + q.value(0).toString());
            it != index.cend())
            objects[*it].columns << q.value(1).toString();
    return objects;
}

} // namespace

QString TLoadFolder::GetCurrentFolderEntryID(QObject *outlookNamespace) {
    auto *ns = qobject_cast<outlook::Namespace *>(outlookNamespace);
    if (!ns || !ns->application())
        throw outlook::EOutlookError(QStringLiteral("No Outlook namespace"));
    outlook::Explorer *explorer = ns->application()->activeExplorer();
    if (!explorer || !explorer->currentFolder())
        throw outlook::EOutlookError(QStringLiteral("There is no current folder"));
    return explorer->currentFolder()->entryId();
}

TDownload::TDownload(QWidget *parent) : TWizardDialog(parent) {
    setObjectName(QStringLiteral("Download"));
    setWindowTitle(QStringLiteral("Download Mail"));
    resize(560, 460);

    auto *outer = new QVBoxLayout(this);
    auto *header = new QVBoxLayout;
    QLabel *title = bold(QStringLiteral("Download"), this);
    header->addWidget(title);
    header->addWidget(new QLabel(QStringLiteral("Download Messages directly from a MySQL Server"), this));
    outer->addLayout(header);

    cPageControl1 = new QTabWidget(this);
    cPageControl1->setObjectName(QStringLiteral("cPageControl1"));
    outer->addWidget(cPageControl1);

    // Page 0: method.
    sTabSheet2 = form::page(cPageControl1, "sTabSheet2");
    {
        auto *l = new QVBoxLayout(sTabSheet2);
        l->addWidget(bold(QStringLiteral("Select your Download Method"), sTabSheet2));
        l->addWidget(new QLabel(
            QStringLiteral(
                "Choose from the selections below, to easily download E-mails from a MySQL Server;"),
            sTabSheet2));
        cQuerySelectRB1 = new QRadioButton(QStringLiteral("Query"), sTabSheet2);
        cQuerySelectRB1->setObjectName(QStringLiteral("cQuerySelectRB1"));
        cQuerySelectRB1->setChecked(true);
        l->addWidget(cQuerySelectRB1);
        auto *d1 =
            new QLabel(QStringLiteral("Design a Query to easily sort and retrieve your E-mails!  Using a "
                                      "Query you can choose which E-mails are downloaded"),
                       sTabSheet2);
        d1->setWordWrap(true);
        l->addWidget(d1);
        cQuerySelectRB2 = new QRadioButton(QStringLiteral("Select Table/Field - Quick"), sTabSheet2);
        cQuerySelectRB2->setObjectName(QStringLiteral("cQuerySelectRB2"));
        l->addWidget(cQuerySelectRB2);
        auto *d2 =
            new QLabel(QStringLiteral("Easily select a entire Field-Table and Download complete data from "
                                      "that Field -"),
                       sTabSheet2);
        d2->setWordWrap(true);
        l->addWidget(d2);
        sButton3 = form::button("sButton3", QStringLiteral("&Cancel"), sTabSheet2);
        sContinue2 = form::button("sContinue2", QStringLiteral("&Continue>"), sTabSheet2);
        l->addStretch();
        form::footer(l, sTabSheet2, {sButton3, sContinue2});
    }

    // Page 1: query.
    sTabSheet1 = form::page(cPageControl1, "sTabSheet1");
    {
        auto *l = new QVBoxLayout(sTabSheet1);
        sPageControl2 = new QTabWidget(sTabSheet1);
        sPageControl2->setObjectName(QStringLiteral("sPageControl2"));
        l->addWidget(sPageControl2);

        queryTab = new QWidget(sPageControl2);
        queryTab->setObjectName(QStringLiteral("sTabSheet4"));
        auto *q = new QVBoxLayout(queryTab);
        auto *tools = new QToolBar(queryTab);
        dxBarButton1 = new QToolButton(tools);
        dxBarButton1->setObjectName(QStringLiteral("dxBarButton1"));
        dxBarButton1->setText(QStringLiteral("&Open..."));
        dxBarButton1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        tools->addWidget(dxBarButton1);
        q->addWidget(tools);
        dxBarButton2 = new QToolButton(tools);
        dxBarButton2->setObjectName(QStringLiteral("dxBarButton2"));
        dxBarButton2->setText(QStringLiteral("Save &As..."));
        tools->addWidget(dxBarButton2);
        SyntAnalyzer1 = sqlLexer(this);
        SyntaxMemo1 = new ui::SyntaxEditor(queryTab);
        SyntaxMemo1->setObjectName(QStringLiteral("SyntaxMemo1"));
        SyntaxMemo1->SetLexer(SyntAnalyzer1);
        SyntaxMemo1->setTabWidth(4);
        // Key words, reserved words and function names show in upper case.
        for (const char *style : {"Key word", "Reserved word", "Function"})
            SyntaxMemo1->SendScintilla(QsciScintillaBase::SCI_STYLESETCASE,
                                       SyntAnalyzer1->StyleIndex(QLatin1String(style)),
                                       QsciScintillaBase::SC_CASE_UPPER);
        SyntaxMemo1->SetText(QStringLiteral("/*\nDesign Query that will bring back the\nprevious uploaded "
                                            "E-mails\n(#note) - requires that a previous upload in %% "
                                            "format\nDesign a Query that will contain the appropriate "
                                            "Field\n*/\nSELECT* from MyTable"));
        // The editor commands.
        tools->addSeparator();
        const std::pair<const char *, std::function<void()>> commands[] = {
            {"Copy", [this] { SyntaxMemo1->copy(); }},
            {"Clear", [this] { SyntaxMemo1->clear(); }},
            {"Redo", [this] { SyntaxMemo1->redo(); }},
            {"Undo", [this] { SyntaxMemo1->undo(); }},
            {"Find", [this] { guarded([this] { findText(false); }); }},
            {"Search Again", [this] { guarded([this] { findText(true); }); }},
            {"Print", [this] { guarded([this] { printText(); }); }}};
        for (const auto &[caption, command] : commands)
            tools->addAction(QLatin1String(caption), this, command);
        SyntaxTreeView1 = new QTreeWidget(queryTab);
        SyntaxTreeView1->setObjectName(QStringLiteral("SyntaxTreeView1"));
        SyntaxTreeView1->setHeaderHidden(true);
        SyntaxTreeView1->setMaximumWidth(150);
        auto *split = new QHBoxLayout;
        split->addWidget(SyntaxTreeView1);
        split->addWidget(SyntaxMemo1, 1);
        q->addLayout(split, 1);
        RzListBox1 = new QListWidget(queryTab);
        RzListBox1->setObjectName(QStringLiteral("RzListBox1"));
        RzListBox1->setMaximumHeight(60);
        q->addWidget(RzListBox1);
        auto *runRow = new QHBoxLayout;
        runRow->addStretch();
        sSpeedButton1 = form::button("sSpeedButton1", QStringLiteral("Run"), queryTab);
        runRow->addWidget(sSpeedButton1);
        q->addLayout(runRow);
        sPageControl2->addTab(queryTab, QStringLiteral("Query"));

        acQueryBuilder1 = new ui::QueryBuilder(this);
        acQueryBuilder1->setObjectName(QStringLiteral("acQueryBuilder1"));
        builderTab = new QWidget(sPageControl2);
        builderTab->setObjectName(QStringLiteral("sTabSheet5"));
        auto *b = new QVBoxLayout(builderTab);
        builderView = new ui::QueryBuilderView(acQueryBuilder1, builderTab);
        b->addWidget(builderView, 1);
        auto *builderRow = new QHBoxLayout;
        builderRow->addStretch();
        sSpeedButton2 = form::button("sSpeedButton2", QStringLiteral("Return to Query"), builderTab);
        sSpeedButton4 = form::button("sSpeedButton4", QStringLiteral("Run"), builderTab);
        builderRow->addWidget(sSpeedButton2);
        builderRow->addWidget(sSpeedButton4);
        b->addLayout(builderRow);
        sPageControl2->addTab(builderTab, QStringLiteral("Query Builder"));

        resultsTab = new QWidget(sPageControl2);
        resultsTab->setObjectName(QStringLiteral("sTabSheet6"));
        auto *r = new QVBoxLayout(resultsTab);
        resultGrid = new QTableView(resultsTab);
        resultGrid->setObjectName(QStringLiteral("cxGrid1"));
        resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        resultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        r->addWidget(resultGrid);
        auto *back = new QHBoxLayout;
        back->addStretch();
        sSpeedButton3 = form::button("sSpeedButton3", QStringLiteral("Return to Query"), resultsTab);
        back->addWidget(sSpeedButton3);
        r->addLayout(back);
        sPageControl2->addTab(resultsTab, QStringLiteral("Results"));

        sButton1 = form::button("sButton1", QStringLiteral("&Cancel"), sTabSheet1);
        sButton2 = form::button("sButton2", QStringLiteral("&Continue>"), sTabSheet1);
        sButton2->setEnabled(false);
        sButton4 = form::button("sButton4", QStringLiteral("Back"), sTabSheet1);
        l->addStretch();
        form::footer(l, sTabSheet1, {sButton4, sButton1, sButton2});
    }

    // Page 2: table and column.
    sTabSheet3 = form::page(cPageControl1, "sTabSheet3");
    {
        auto *l = new QVBoxLayout(sTabSheet3);
        l->addWidget(bold(QStringLiteral("Select Table and Field to Download Mail"), sTabSheet3));
        auto *hint =
            new QLabel(QStringLiteral("Your selection should contain the required LongBlob Format that "
                                      "will be needed to import mail into Outlook- "),
                       sTabSheet3);
        hint->setWordWrap(true);
        l->addWidget(hint);
        l->addWidget(new QLabel(QStringLiteral("*Selected Table for Mapping ::"), sTabSheet3));
        auto *t = new QHBoxLayout;
        t->addWidget(new QLabel(QStringLiteral("Table::"), sTabSheet3));
        sTableList = new QComboBox(sTabSheet3);
        sTableList->setObjectName(QStringLiteral("sTableList"));
        t->addWidget(sTableList, 1);
        l->addLayout(t);
        l->addWidget(
            new QLabel(QStringLiteral("*Select Field containing Mail format Data :: (BLOB)"), sTabSheet3));
        auto *f = new QHBoxLayout;
        f->addWidget(new QLabel(QStringLiteral("Field::"), sTabSheet3));
        sComboBox1 = new QComboBox(sTabSheet3);
        sComboBox1->setObjectName(QStringLiteral("sComboBox1"));
        f->addWidget(sComboBox1, 1);
        l->addLayout(f);
        sButton5 = form::button("sButton5", QStringLiteral("&Cancel"), sTabSheet3);
        sButton6 = form::button("sButton6", QStringLiteral("Back"), sTabSheet3);
        sButton7 = form::button("sButton7", QStringLiteral("&Continue>"), sTabSheet3);
        sButton7->setEnabled(false);
        l->addStretch();
        form::footer(l, sTabSheet3, {sButton6, sButton5, sButton7});
    }

    // Page 3: direct review.
    sTabSheet7 = form::page(cPageControl1, "sTabSheet7");
    {
        auto *l = new QVBoxLayout(sTabSheet7);
        l->addWidget(bold(QStringLiteral("Review MySQL Download Request ::"), sTabSheet7));
        l->addWidget(new QLabel(
            QStringLiteral(
                "Click the Download button - to start importing your E-mail to the selected folder-"),
            sTabSheet7));
        sLabel21 = form::label("sLabel21", QString(), sTabSheet7);
        l->addWidget(sLabel21);
        auto *notice =
            new QLabel(QStringLiteral("Notice:: Field must contain LongBlob Data (From Upload) to import "
                                      "correctly - this format is generated from Upload!"),
                       sTabSheet7);
        notice->setWordWrap(true);
        l->addWidget(notice);
        sLabel23 = form::label("sLabel23", QStringLiteral("Active Download Folder::"), sTabSheet7);
        l->addWidget(sLabel23);
        sButton8 = form::button("sButton8", QStringLiteral("&Cancel"), sTabSheet7);
        sButton9 = form::button("sButton9", QStringLiteral("Back"), sTabSheet7);
        sButton10 = form::button("sButton10", QStringLiteral("&Download>"), sTabSheet7);
        l->addStretch();
        form::footer(l, sTabSheet7, {sButton9, sButton8, sButton10});
    }

    // Page 4: progress.
    sTabSheet8 = form::page(cPageControl1, "sTabSheet8");
    {
        auto *l = new QVBoxLayout(sTabSheet8);
        ProgLBL = form::label("ProgLBL", QStringLiteral("Preparing Download......."), sTabSheet8);
        QFont big = ProgLBL->font();
        big.setPointSize(big.pointSize() + 4);
        ProgLBL->setFont(big);
        l->addWidget(ProgLBL);
        l->addWidget(new QLabel(QStringLiteral("Please wait as messages are downloaded::"), sTabSheet8));
        sProg = new QProgressBar(sTabSheet8);
        sProg->setObjectName(QStringLiteral("sProg"));
        sProg->setTextVisible(false);
        sProg->setMaximum(0);
        sProg->setValue(0);
        l->addWidget(sProg);
        LBLLoad = form::label("LBLLoad", QStringLiteral("Downloading::"), sTabSheet8);
        l->addWidget(LBLLoad);
        l->addWidget(new QLabel(QStringLiteral("Message Import Report::"), sTabSheet8));
        reportPages = new QTabWidget(sTabSheet8);
        reportPages->setObjectName(QStringLiteral("sPageControl3"));
        auto *general = new QWidget(reportPages);
        auto *g = new QVBoxLayout(general);
        sLabel36 = form::label("sLabel36", QStringLiteral("Download Success :: 0"), general);
        sLabel37 = form::label("sLabel37", QStringLiteral("E-Mail Import Error :: 0"), general);
        sLabel38 = form::label("sLabel38", QStringLiteral("Item Download Process Time ::"), general);
        g->addWidget(sLabel36);
        g->addWidget(sLabel37);
        g->addWidget(sLabel38);
        reportPages->addTab(general, QStringLiteral("General Report"));
        reportPages->addTab(new QWidget(reportPages), QStringLiteral("Errors"));
        reportPages->setTabVisible(1, false);
        l->addWidget(reportPages);
        sButton11 = form::button("sButton11", QStringLiteral("&Cancel"), sTabSheet8);
        sButton13 = form::button("sButton13", QStringLiteral("&Finish"), sTabSheet8);
        sButton13->setEnabled(false);
        l->addStretch();
        form::footer(l, sTabSheet8, {sButton11, sButton13});
    }

    // Page 5: the query's message column.
    sTabSheet = form::page(cPageControl1, "sTabSheet");
    {
        auto *l = new QVBoxLayout(sTabSheet);
        l->addWidget(bold(QStringLiteral("Select Field containing Download Mail"), sTabSheet));
        auto *hint =
            new QLabel(QStringLiteral("Your selection should contain the required LongBlob format, that "
                                      "will be needed to import mail into Outlook- "),
                       sTabSheet);
        hint->setWordWrap(true);
        l->addWidget(hint);
        l->addWidget(
            new QLabel(QStringLiteral("*Select Field containing Mail format Data :: (LongBlob from Upload)"),
                       sTabSheet));
        auto *f = new QHBoxLayout;
        f->addWidget(new QLabel(QStringLiteral("Field::"), sTabSheet));
        sComboBox2 = new QComboBox(sTabSheet);
        sComboBox2->setObjectName(QStringLiteral("sComboBox2"));
        f->addWidget(sComboBox2, 1);
        l->addLayout(f);
        sButton12 = form::button("sButton12", QStringLiteral("&Cancel"), sTabSheet);
        sButton14 = form::button("sButton14", QStringLiteral("Back"), sTabSheet);
        sButton15 = form::button("sButton15", QStringLiteral("&Continue>"), sTabSheet);
        sButton15->setEnabled(false);
        l->addStretch();
        form::footer(l, sTabSheet, {sButton14, sButton12, sButton15});
    }

    // Page 6: query review.
    sTabSheet9 = form::page(cPageControl1, "sTabSheet9");
    {
        auto *l = new QVBoxLayout(sTabSheet9);
        l->addWidget(bold(QStringLiteral("Review MySQL Query Download Request ::"), sTabSheet9));
        l->addWidget(new QLabel(
            QStringLiteral(
                "Click the Download button - to start importing your E-mail to the selected folder-"),
            sTabSheet9));
        sLabel32 = form::label("sLabel32", QStringLiteral("Active Download Folder::"), sTabSheet9);
        l->addWidget(sLabel32);
        auto *notice =
            new QLabel(QStringLiteral("Notice:: Field must contain LongBlob (From Upload)  Data to import "
                                      "correctly - this format is generated from Upload!"),
                       sTabSheet9);
        notice->setWordWrap(true);
        l->addWidget(notice);
        sButton16 = form::button("sButton16", QStringLiteral("&Cancel"), sTabSheet9);
        sButton17 = form::button("sButton17", QStringLiteral("Back"), sTabSheet9);
        sButton18 = form::button("sButton18", QStringLiteral("&Download>"), sTabSheet9);
        l->addStretch();
        form::footer(l, sTabSheet9, {sButton17, sButton16, sButton18});
    }

    MyQuery1 = new db::MyQuery(this);
    MyQuery1->setObjectName(QStringLiteral("MyQuery1"));
    resultModel = new db::MyDataModel(this);
    resultModel->setDataSet(MyQuery1);
    resultGrid->setModel(resultModel);
    acQueryBuilder1->OnSQLError = [this](ui::QueryBuilder *, int position, const QString &text) {
        guarded([&] { acQueryBuilder1SQLError(position, text); });
    };
    acQueryBuilder1->OnSQLUpdated = [this](ui::QueryBuilder *) {
        guarded([this] { acSQLBuilderPlainText1SQLUpdated(); });
    };
    // The builder shows the editor's text when its tab is chosen, and the server's tables
    // once the connection is up.
    connect(sPageControl2, &QTabWidget::currentChanged, this, [this] {
        if (sPageControl2->currentWidget() != builderTab)
            return;
        guarded([this] { SyntaxMemo1MouseLeave(); });
        if (acQueryBuilder1->Metadata().isEmpty() && connection() && connection()->Connected())
            guarded([this] { acQueryBuilder1->RefreshMetadata(); });
    });
    SyntaxMemo1->SetImages({errorImage()});
    SyntaxMemo1->installEventFilter(this);
    OpenDialog1 = new ui::OpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Title = QStringLiteral("Open SQL File");
    OpenDialog1->Filter = QStringLiteral("SQL|*.sql");
    OpenDialog1->DefaultExt = QStringLiteral("*.sql");

    for (QPushButton *cancel : {sButton3, sButton1, sButton5, sButton8, sButton11, sButton12, sButton16})
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sButton13, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton *back : {sButton4, sButton6, sButton9, sButton14, sButton17})
        connect(back, &QPushButton::clicked, this, [this] { guarded([this] { sButton4Click(); }); });
    const auto on = [this](QPushButton *b, void (TDownload::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(sContinue2, &TDownload::sContinue2Click);
    on(sSpeedButton1, &TDownload::sSpeedButton1Click);
    on(sSpeedButton2, &TDownload::sSpeedButton2Click);
    on(sSpeedButton3, &TDownload::sSpeedButton3Click);
    on(sSpeedButton4, &TDownload::sSpeedButton1Click);
    on(sButton2, &TDownload::sButton2Click);
    on(sButton15, &TDownload::sButton15Click);
    on(sButton18, &TDownload::sButton18Click);
    on(sButton7, &TDownload::sButton7Click);
    on(sButton10, &TDownload::sButton10Click);
    connect(dxBarButton1, &QToolButton::clicked, this, [this] { guarded([this] { dxBarButton1Click(); }); });
    connect(SyntaxTreeView1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        guarded([this, item] {
            showPosition(item->data(0, Qt::UserRole));
            SyntaxTreeView1AcceptRange();
        });
    });
    connect(dxBarButton2, &QToolButton::clicked, this, [this] { guarded([this] { dxBarButton2Click(); }); });
    connect(sComboBox2, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { sComboBox2Change(); }); });
    connect(sComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { sComboBox1Change(); }); });
    connect(sTableList, &QComboBox::activated, this, [this] { guarded([this] { sTableListChange(); }); });

    FormCreate();
}

TDownload::~TDownload() = default;

void TDownload::showPage(QWidget *p) { cPageControl1->setCurrentWidget(p); }

void TDownload::FormCreate() {
    db::setSqlWaitCursor(Qt::WaitCursor);
    TempFolder = TallowdeckTempFolder();
    MyQuery1->setConnection(connection());
    acQueryBuilder1->MetadataProvider = [] { return serverObjects(connection()); };
    if (connection() && connection()->Connected())
        guarded([this] { acQueryBuilder1->RefreshMetadata(); });
    cPageControl1->tabBar()->hide();
    showPage(sTabSheet2);
    sPageControl2->setTabVisible(sPageControl2->indexOf(resultsTab), false);
    QString folderName;
    if (outlook::Application *app = application())
        if (outlook::Explorer *e = app->activeExplorer())
            if (e->currentFolder())
                folderName = e->currentFolder()->name();
    sLabel23->setText(QStringLiteral("Active Download Folder:: ") + folderName);
    sLabel32->setText(QStringLiteral("Active Download Folder:: ") + folderName);
}

void TDownload::sContinue2Click() {
    if (cQuerySelectRB1->isChecked()) {
        showPage(sTabSheet1);
        return;
    }
    QStringList tables;
    if (db::MyConnection *c = connection()) {
        db::LoudErrors loud(c);
        c->GetTableNames(tables);
    }
    sTableList->clear();
    sTableList->addItems(tables);
    sTableList->setCurrentIndex(-1);
    showPage(sTabSheet3);
}

void TDownload::executeQuery(const QString &sql) {
    db::LoudErrors loud(connection());
    MyQuery1->setSQL(sql);
    MyQuery1->Execute();
}

bool TDownload::eventFilter(QObject *watched, QEvent *event) {
    if (watched == SyntaxMemo1 && event->type() == QEvent::Leave)
        guarded([this] { SyntaxMemo1MouseLeave(); });
    return QDialog::eventFilter(watched, event);
}

void TDownload::SyntaxMemo1MouseLeave() {
    ErrorLine = -1;
    HasSqlError = false;
    acQueryBuilder1->setSQL(SyntaxMemo1->text());
    showParseState();
    repaintGutter();
    scheduleStructure();
}

void TDownload::SyntaxTreeView1AcceptRange() {
    setUpdatesEnabled(false);
    ErrorLine = -1;
    HasSqlError = false;
    acQueryBuilder1->setSQL(SyntaxMemo1->text());
    showParseState();
    setUpdatesEnabled(true);
    repaintGutter();
    scheduleStructure();
}

void TDownload::scheduleStructure() {
    // Not from within the tree's own signal: its items are rebuilt.
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { fillStructure(); }); }, Qt::QueuedConnection);
}

void TDownload::fillStructure() {
    static const QStringList kinds{QStringLiteral("delete"), QStringLiteral("insert"),
                                   QStringLiteral("select"), QStringLiteral("update")};
    SyntaxTreeView1->clear();
    QStringList tables, aliases;
    for (const ui::SqlOutlineStatement &st : ui::OutlineSql(SyntaxMemo1->text())) {
        if (!kinds.contains(st.kind))
            continue;
        auto *statement = new QTreeWidgetItem(SyntaxTreeView1, {st.kind});
        statement->setData(0, Qt::UserRole, st.position);
        for (const auto &[section, position] : st.sections) {
            auto *item = new QTreeWidgetItem(statement, {section});
            item->setData(0, Qt::UserRole, position);
        }
        for (const QString &t : st.tables)
            if (!tables.contains(t))
                tables << t;
        for (const QString &a : st.aliases)
            if (!aliases.contains(a))
                aliases << a;
    }
    auto *used = new QTreeWidgetItem(SyntaxTreeView1, {QStringLiteral("Used Tables")});
    for (const QString &t : tables)
        new QTreeWidgetItem(used, {t});
    auto *named = new QTreeWidgetItem(SyntaxTreeView1, {QStringLiteral("Aliases")});
    for (const QString &a : aliases)
        new QTreeWidgetItem(named, {a});
    SyntaxTreeView1->expandAll();
}

void TDownload::showPosition(const QVariant &position) {
    if (!position.isValid())
        return;
    const QString text = SyntaxMemo1->text();
    const int pos = qBound(0, position.toInt(), int(text.size()));
    const int line = int(text.left(pos).count(QLatin1Char('\n')));
    const int lineStart = pos > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), pos - 1)) + 1 : 0;
    SyntaxMemo1->setCursorPosition(line, int(text.mid(lineStart, pos - lineStart).toUtf8().size()));
    SyntaxMemo1->ensureLineVisible(line);
}

void TDownload::printText() {
    QsciPrinter printer;
    printer.setDocName(QStringLiteral("SQL"));
    if (ui::PrintSetup(printer, this) && !SyntaxMemo1->Print(printer))
        ui::ShowMessage(QStringLiteral("The printer could not be started."), windowTitle(), this);
}

void TDownload::findText(bool again) {
    if (!again || m_findText.isEmpty()) {
        QString text = m_findText;
        if (!ui::InputBox(QStringLiteral("Find"), QStringLiteral("Text to find:"), text, this) ||
            text.isEmpty())
            return;
        m_findText = text;
        if (SyntaxMemo1->Find(text))
            return;
    } else if (SyntaxMemo1->FindNext()) {
        return;
    }
    ui::ShowMessage(ui::SyntaxEditor::NotFoundText(m_findText), windowTitle(), this);
}

void TDownload::showParseState() {
    if (RzListBox1->count() > 0 && !HasSqlError) {
        if (RzListBox1->item(RzListBox1->count() - 1)->text() != QLatin1String("[ok]"))
            RzListBox1->addItem(QStringLiteral("[ok]"));
        RzListBox1->setCurrentRow(RzListBox1->count() - 1);
    }
    sSpeedButton1->setEnabled(!HasSqlError);
    sSpeedButton4->setEnabled(!HasSqlError);
}

void TDownload::acQueryBuilder1SQLError(int position, const QString &text) {
    HasSqlError = true;
    const QString line = QStringLiteral("[fError]::") + text;
    if (line != LastErrorText) {
        RzListBox1->addItem(line);
        RzListBox1->setCurrentRow(RzListBox1->count() - 1);
        LastErrorText = line;
    }
    sPageControl2->setTabVisible(sPageControl2->indexOf(resultsTab), false);
    ErrorLine = SyntaxMemo1->text().left(position).count(QLatin1Char('\n')) + 1;
    sSpeedButton1->setEnabled(false);
    sSpeedButton4->setEnabled(false);
    // A flagged statement goes nowhere: Continue waits for a Run of a statement without error.
    sButton2->setEnabled(false);
}

void TDownload::acSQLBuilderPlainText1SQLUpdated() {
    sPageControl2->setTabVisible(sPageControl2->indexOf(resultsTab), false);
    sButton2->setEnabled(false);
    HasSqlError = false;
    if (sPageControl2->currentWidget() == builderTab && SyntaxMemo1->text() != acQueryBuilder1->SQL())
        SyntaxMemo1->SetText(acQueryBuilder1->SQL());
    QMetaObject::invokeMethod(builderView, &ui::QueryBuilderView::refresh, Qt::QueuedConnection);
    scheduleStructure();
    showParseState();
    repaintGutter();
}

void TDownload::SyntaxMemo1TGutterObjects0CheckLine(int line, bool &visible) {
    visible = HasSqlError && line + 1 == ErrorLine;
}

void TDownload::repaintGutter() {
    SyntaxMemo1->ClearGutterObjects();
    for (int line = 0; line < SyntaxMemo1->lines(); ++line) {
        bool visible = false;
        SyntaxMemo1TGutterObjects0CheckLine(line, visible);
        if (!visible)
            continue;
        ui::GutterObject *mark = SyntaxMemo1->AddGutterObject();
        mark->setObjectName(QStringLiteral("Error"));
        mark->Line = line;
        mark->ImageIndex = 0;
        mark->BgColor = QColor(0xFF, 0x95, 0x95);
        mark->Hint = LastErrorText;
    }
    SyntaxMemo1->UpdateGutterObjects();
}

void TDownload::sSpeedButton1Click() {
    repaintGutter();
    RunQuery();
}

void TDownload::RunQuery() {
    const int results = sPageControl2->indexOf(resultsTab);
    sPageControl2->setTabVisible(results, false);
    try {
        executeQuery(SyntaxMemo1->text());
    } catch (const std::exception &e) {
        ui::TaskDialog box;
        box.Title = windowTitle();
        box.Instruction = QStringLiteral("SQL Syntax fError- please check your SQL Script!");
        box.Content = QString::fromUtf8(e.what());
        box.Icon = ui::tdiError;
        box.Buttons = ui::tdbOK;
        box.Execute(this);
        sButton2->setEnabled(false);
        return;
    }
    if (MyQuery1->Active() && MyQuery1->RecordCount() > 0)
        sButton2->setEnabled(true);
    sPageControl2->setTabVisible(results, true);
    sPageControl2->setCurrentWidget(resultsTab);
}

void TDownload::sSpeedButton2Click() { sPageControl2->setCurrentWidget(queryTab); }

void TDownload::sSpeedButton3Click() { sPageControl2->setCurrentWidget(queryTab); }

void TDownload::dxBarButton1Click() {
    if (!OpenDialog1->Execute(this))
        return;
    SyntaxMemo1->clear();
    SyntaxMemo1->LoadFromFile(OpenDialog1->FileName);
}

void TDownload::dxBarButton2Click() {
    ui::OpenFileRequest request;
    request.Title = QStringLiteral("Save SQL");
    request.Filter = QStringLiteral("SQL Files|*.sql");
    request.DefaultExt = QStringLiteral("*.sql");
    QString fileName;
    if (ui::fileDialogPresenter().saveFile(request, fileName, this))
        SyntaxMemo1->SaveToFile(fileName);
}

void TDownload::sButton2Click() {
    sButton2->setEnabled(false);
    sComboBox2->clear();
    executeQuery(SyntaxMemo1->text());
    // The rows the query download counts on (its loop reads them one at a time, uncounted).
    RowCount = MyQuery1->Active() ? MyQuery1->RecordCount() : 0;
    if (MyQuery1->Active() && MyQuery1->RecordCount() > 0) {
        sComboBox2->addItems(MyQuery1->FieldNames());
        sComboBox2->setCurrentIndex(-1);
    }
    showPage(sTabSheet);
}

void TDownload::sComboBox2Change() { sButton15->setEnabled(sComboBox2->currentIndex() >= 0); }

void TDownload::sButton15Click() { showPage(sTabSheet9); }

void TDownload::sTableListChange() {
    sComboBox1->clear();
    const QString table = db::quoteIdentifier(sTableList->currentText());
    executeQuery(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table));
    if (!MyQuery1->Active() || MyQuery1->RecordCount() != 1)
        return;
    const QStringList fields = MyQuery1->FieldNames();
    executeQuery(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    RowCount = int(MyQuery1->Fields(0).AsInteger());
    sComboBox1->addItems(fields);
    sComboBox1->setCurrentIndex(-1);
}

void TDownload::sComboBox1Change() { sButton7->setEnabled(sComboBox1->currentIndex() >= 0); }

void TDownload::sButton7Click() {
    QString text = reviewTemplate;
    text.replace(QStringLiteral("%TABLE%"), sTableList->currentText());
    text.replace(QStringLiteral("%FIELD%"), sComboBox1->currentText());
    text.replace(QStringLiteral("%COUNT%"), QString::number(RowCount));
    sLabel21->setText(text);
    showPage(sTabSheet7);
}

void TDownload::sButton10Click() {
    showPage(sTabSheet8);
    DelayWithHourglass(3000);
    DownloadFromTableField();
}

void TDownload::sButton18Click() {
    showPage(sTabSheet8);
    DelayWithHourglass(3000);
    DownloadFromQuery();
}

void TDownload::sButton4Click() { showPage(sTabSheet2); }

void TDownload::DownloadFromTableField() {
    download(QStringLiteral("SELECT * FROM %1").arg(db::quoteIdentifier(sTableList->currentText())),
             sComboBox1->currentText(), QStringLiteral("JVX.msg"), false);
}

void TDownload::DownloadFromQuery() {
    download(SyntaxMemo1->text(), sComboBox2->currentText(), QStringLiteral("mail.msg"), true);
}

namespace {
// A batch of downloaded mails is stored at the latest when it holds this many mails or bytes.
constexpr int kBatchMails = 64;
constexpr qint64 kBatchBytes = 8 * 1024 * 1024;
} // namespace

void TDownload::download(const QString &sql, const QString &column, const QString &fileName,
                         bool countFirst) {
    outlook::Application *app = application();
    if (!app)
        throw outlook::EOutlookError(QStringLiteral("Outlook is not available"));
    const QString target = TLoadFolder().GetCurrentFolderEntryID(app->GetNamespace(QStringLiteral("MAPI")));
    db::setSqlWaitCursor(Qt::WaitCursor);
    // Errors of the run (a lost connection while the rows stream in, say) are reported.
    const db::LoudErrors loud(connection());
    // The rows come one at a time, each freed when the next is read.
    MyQuery1->setUniDirectional(true);
    const std::unique_ptr<db::MyQuery, void (*)(db::MyQuery *)> buffered(MyQuery1, [](db::MyQuery *q) {
        q->Close();
        q->setUniDirectional(false);
    });
    executeQuery(sql);

    redemption::RDOSession session;
    if (!countFirst)
        session.Logon();
    if (!MyQuery1->Active() || MyQuery1->IsEmpty())
        return;
    if (countFirst)
        session.Logon();
    sProg->setMaximum(RowCount);
    db::MyField &field = MyQuery1->FieldByName(column);

    QDir().mkpath(TempFolder);
    const QString path = TempFolder + fileName;
    // The message file holds one stored message at a time and goes when the run ends.
    const std::unique_ptr<const QString, void (*)(const QString *)> removeFile(
        &path, [](const QString *p) { QFile::remove(*p); });

    // The folder is looked up once; the mails go into it in batches, each made durable at
    // once (one flush to disk for many files), and a mail counts as downloaded, on the labels
    // and the progress bar, once its batch is stored.
    outlook::Folder *folder = session.folderFromId(target);
    outlook::MailBatch batch(folder);
    int k = 0, successes = 0, errors = 0;
    // The row number and subject of each mail in the batch.
    QList<std::pair<int, QString>> batched;
    qint64 rowNanoseconds = 1;
    const auto show = [&] {
        const QList<std::pair<int, QString>> rows = std::exchange(batched, {});
        sProg->setValue(qMin(k, sProg->maximum()));
        sLabel38->setText(DownloadTimeText(rowNanoseconds));
        int stored = 0;
        const auto count = [&] {
            if (stored == 0)
                return;
            successes += stored;
            LBLLoad->setText(QStringLiteral("Downloading:: ") + rows[stored - 1].second);
            ProgLBL->setText(
                QStringLiteral("Downloading Message :: %1 of %2").arg(rows[stored - 1].first).arg(RowCount));
            sLabel36->setText(QStringLiteral("Download Success :: %1").arg(successes));
        };
        try {
            batch.commit(&stored);
        } catch (...) {
            count();
            throw;
        }
        count();
    };
    TMessagePump pump;
    try {
        MyQuery1->First();
        while (!MyQuery1->Eof()) {
            QElapsedTimer timer;
            timer.start();
            field.SaveToFile(path);
            ++k;
            outlook::MailItem *message = nullptr;
            try {
                message = session.messageFromMsgFile(path);
                message->setReminderSet(false);
            } catch (const outlook::EOutlookError &) {
                delete message;
                ++errors;
                sLabel37->setText(QStringLiteral("E-Mail Import Error :: %1").arg(errors));
                rowNanoseconds = qMax<qint64>(timer.nsecsElapsed(), 1);
                MyQuery1->Next();
                continue;
            }
            // The batch owns no mail: a stored one belongs to its folder, the others to the session.
            batch.add(message);
            batched.append({k, message->subject()});
            rowNanoseconds = qMax<qint64>(timer.nsecsElapsed(), 1);
            MyQuery1->Next();
            if (pump.due() || batch.size() >= kBatchMails || batch.bytes() >= kBatchBytes) {
                show();
                pump();
            }
        }
        show();
    } catch (...) {
        // What was read before the failure is kept and counted.
        try {
            show();
        } catch (const std::exception &) {
        }
        throw;
    }
    sButton13->setEnabled(true);
    ProgLBL->setText(QStringLiteral("Completed :: %1 of %2").arg(k).arg(RowCount));
    LBLLoad->setText(QStringLiteral("Finished Processing...."));
    sButton11->setEnabled(false);
}

} // namespace tallowdeck
