// Cost of typing into a long script in the script editor page, and of opening it, on the
// offscreen platform.
//
//   bench_syntax_editor [LINES]   the long script's line count (default 10000)
//
// keystroke-10000/10-lines: one keystroke in the middle of the long script, styled and painted,
//                           against one in a 10-line script; target <= 2.
// keystroke-10000/bare-editor: the same keystroke against one in the same text in a bare
//                           editor without a lexer, the library's own cost; target <= 2.
// Beside them the growth from 10 to 10000 lines of the bare editor and of a plain
// QsciScintilla: the plain one's accessibility layer counts the characters from the start of
// the text at each insertion, which the editor's typing avoids.
// load-10000-lines/unstyled: opening the long script in the page, styled and painted, against
//                           setting the same text into a bare editor without a lexer, painted
//                           too; target <= 5.
// keystroke-in-heredoc-10000/10-lines: one keystroke in the middle of a 10,000-line heredoc
//                           against one in the middle of a 10-line heredoc; target <= 2.
// The program exits non-zero when a ratio misses its target or the typed text is not there
// styled as the heredoc around it.

#include "ScriptEditorPage.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using quillmere::TScript;

namespace {

using Clock = std::chrono::steady_clock;

// A script of `lines` lines as users write them: functions with comments, strings, heredocs,
// arrays, attributes and numbers.
QString script(int lines) {
    static const char *const block[] = {
        "/**",
        " * Files the mail by its sender's domain.",
        " */",
        "#[Pure]",
        "function file_mail_%1(?string $from, array $rules = []): string {",
        "    $domain = strtolower(substr(strrchr($from ?? '', '@'), 1));",
        "    $limit = 0x1F + 1_000 * 2.5e3; // it's a limit",
        "    $text = <<<EOT",
        "    Mail from $domain, it's filed.",
        "    EOT;",
        "    foreach ($rules as $pattern => $folder) {",
        "        if (preg_match(\"/$pattern/i\", $domain)) {",
        "            return $folder?->name ?? 'Inbox';",
        "        }",
        "    }",
        "    return match (true) { $limit > 10 => 'Large', default => 'Small' };",
        "}",
        "",
    };
    const int n = int(sizeof block / sizeof *block);
    QStringList out{QStringLiteral("<?php")};
    for (int i = 0; out.size() < lines - 1; ++i)
        out << QString::fromLatin1(block[i % n]).replace(QLatin1String("%1"), QString::number(i / n));
    out << QStringLiteral("?>");
    return out.join(QLatin1Char('\n'));
}

// A script whose middle is one heredoc of `lines` lines.
QString heredocScript(int lines) {
    QStringList out{QStringLiteral("<?php"), QStringLiteral("function body() {"), QStringLiteral("    $t = <<<EOT")};
    for (int i = 0; i < lines; ++i)
        out << QStringLiteral("    Line %1 of the mail's text, with $name and {$mail->subject} in it.").arg(i);
    out << QStringLiteral("    EOT;") << QStringLiteral("    return $t;") << QStringLiteral("}")
        << QStringLiteral("?>");
    return out.join(QLatin1Char('\n'));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One keystroke in the middle of an editor's text, styled and painted as the editor asks.
double keystroke(QsciScintilla *ed, int samples) {
    const int line = ed->lines() / 2;
    ed->setFocus();
    ed->setCursorPosition(line, 4);
    ed->ensureLineVisible(line);
    ed->viewport()->repaint();
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        const auto t0 = Clock::now();
        QTest::keyClick(ed, Qt::Key_X);
        QApplication::processEvents(); // styles and paints what the keystroke changed
        times.push_back(ms(Clock::now() - t0));
    }
    return median(times);
}

double best(int runs, const std::function<void()> &work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        work();
        times.push_back(ms(Clock::now() - t0));
    }
    return *std::min_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(20, atoi(argv[1])) : 10000;

    QTemporaryDir dir;
    const QString longFile = dir.filePath(QStringLiteral("long.php"));
    const QString longText = script(lines);
    {
        QFile f(longFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(longText.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(longFile));
            return 1;
        }
    }

    TScript big, small;
    for (TScript *p : {&big, &small}) {
        p->resize(900, 700);
        p->show();
    }
    QApplication::processEvents();

    // Opening: the page reads the file and shows it styled; the floor sets the same text
    // into a bare editor of the same size.
    const double load = best(5, [&] {
        big.Syntax->LoadFromFile(longFile);
        big.Syntax->viewport()->repaint();
    });
    ui::SyntaxEditor bare;
    bare.resize(big.Syntax->size());
    bare.show();
    QApplication::processEvents(); // shown, so that it paints
    const double unstyled = best(5, [&] {
        QFile f(longFile);
        f.open(QIODevice::ReadOnly);
        bare.setText(QString::fromUtf8(f.readAll()));
        bare.viewport()->repaint();
    });

    small.Syntax->SetText(script(10));
    // Typing inside one long token: a heredoc of 10,000 lines against one of 10.
    TScript heredoc, heredocShort;
    for (TScript *p : {&heredoc, &heredocShort}) {
        p->resize(900, 700);
        p->show();
    }
    heredoc.Syntax->SetText(heredocScript(lines));
    heredocShort.Syntax->SetText(heredocScript(10));
    const int samples = 300;
    bare.setText(longText);
    ui::SyntaxEditor bareShort;
    bareShort.resize(big.Syntax->size());
    bareShort.show();
    bareShort.setText(script(10));
    QsciScintilla plain, plainShort;
    for (QsciScintilla *ed : {&plain, &plainShort}) {
        ed->setUtf8(true);
        ed->resize(big.Syntax->size());
        ed->show();
    }
    plain.setText(longText);
    plainShort.setText(script(10));
    QApplication::processEvents();
    for (QsciScintilla *ed :
         {static_cast<QsciScintilla *>(big.Syntax), static_cast<QsciScintilla *>(small.Syntax),
          static_cast<QsciScintilla *>(&bare), static_cast<QsciScintilla *>(&bareShort), &plain, &plainShort,
          static_cast<QsciScintilla *>(heredoc.Syntax), static_cast<QsciScintilla *>(heredocShort.Syntax)})
        keystroke(ed, 20); // warm up
    const double typedLong = keystroke(big.Syntax, samples);
    const double typedShort = keystroke(small.Syntax, samples);
    const double typedBare = keystroke(&bare, samples);
    const double typedBareShort = keystroke(&bareShort, samples);
    const double typedPlain = keystroke(&plain, samples);
    const double typedPlainShort = keystroke(&plainShort, samples);
    const double typedHeredoc = keystroke(heredoc.Syntax, samples);
    const double typedHeredocShort = keystroke(heredocShort.Syntax, samples);
    // What was typed is there, styled as the heredoc around it.
    bool produced = true;
    for (TScript *p : {&heredoc, &heredocShort}) {
        ui::SyntaxEditor *ed = p->Syntax;
        const int line = ed->lines() / 2;
        ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        const long at = ed->positionFromLineIndex(line, 4), before = ed->positionFromLineIndex(line, 2);
        const int style = int(ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, at));
        if (!ed->text(line).startsWith(QStringLiteral("    xxxx")) ||
            p->SyntAnalyzer1->description(style) != QLatin1String("String") ||
            style != int(ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, before))) {
            std::fprintf(stderr, "the heredoc's typed line: \"%s\", style %s\n", qPrintable(ed->text(line)),
                         qPrintable(p->SyntAnalyzer1->description(style)));
            produced = false;
        }
    }

    std::printf("lines: %d\n", lines);
    std::printf("keystroke in %d lines: %.3f ms, in 10 lines: %.3f ms (median of %d)\n", lines, typedLong,
                typedShort, samples);
    std::printf("ratio keystroke-10000/10-lines: %.2f (target <= 2)\n", typedLong / typedShort);
    std::printf("keystroke in the bare editor's %d lines: %.3f ms\n", lines, typedBare);
    std::printf("ratio keystroke-10000/bare-editor: %.2f (target <= 2)\n", typedLong / typedBare);
    std::printf("the bare editor alone: %.3f ms in %d lines, %.3f ms in 10 lines, %.2f times\n", typedBare,
                lines, typedBareShort, typedBare / typedBareShort);
    std::printf("a plain QsciScintilla: %.3f ms in %d lines, %.3f ms in 10 lines, %.2f times\n", typedPlain,
                lines, typedPlainShort, typedPlain / typedPlainShort);
    std::printf("load %d lines: %.2f ms, unstyled: %.2f ms (best of 5)\n", lines, load, unstyled);
    std::printf("ratio load-10000-lines/unstyled: %.2f (target <= 5)\n", load / unstyled);
    std::printf("keystroke in a %d-line heredoc: %.3f ms, in a 10-line one: %.3f ms (median of %d)\n", lines,
                typedHeredoc, typedHeredocShort, samples);
    std::printf("ratio keystroke-in-heredoc-10000/10-lines: %.2f (target <= 2)\n", typedHeredoc / typedHeredocShort);
    const bool met = typedLong / typedShort <= 2 && typedLong / typedBare <= 2 && load / unstyled <= 5 &&
                     typedHeredoc / typedHeredocShort <= 2;
    return produced && met ? 0 : 1;
}
