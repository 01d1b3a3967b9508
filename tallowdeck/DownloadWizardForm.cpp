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

} // namespace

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
    connect(sPageControl2, &QTabWidget::currentChanged, this,
            [this] { guarded([this] { sPageControl2Change(); }); });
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
    connect(SyntaxTreeView1, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { guarded([this, item] { SyntaxTreeView1ItemActivated(item); }); });
    connect(dxBarButton2, &QToolButton::clicked, this, [this] { guarded([this] { dxBarButton2Click(); }); });
    connect(sComboBox2, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { sComboBox2Change(); }); });
    connect(sComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { sComboBox1Change(); }); });
    connect(sTableList, &QComboBox::activated, this, [this] { guarded([this] { sTableListChange(); }); });
}

} // namespace tallowdeck
