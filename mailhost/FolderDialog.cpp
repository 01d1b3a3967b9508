/*
 * Runs a modal tree of the session's stores with their nested folders and returns the one picked.
 * A map filled while the tree is built leads from the chosen row back to its folder, so folders
 * with the same name stay distinct.
 */
#include "FolderDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace mailhost {

outlook::Folder *chooseFolder(QWidget *parent, outlook::Namespace *ns, const QString &title,
                              outlook::Folder *current) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setWindowTitle(title);
    auto *column = new QVBoxLayout(&dialog);
    auto *tree = new QTreeWidget(&dialog);
    tree->setHeaderHidden(true);
    column->addWidget(tree);
    // Held weakly because exec() runs an event loop in which a folder could be destroyed; its row
    // then yields nullptr, the same result as a cancel.
    QHash<QTreeWidgetItem *, QPointer<outlook::Folder>> folders;
    // A std::function rather than auto, because the lambda calls itself for the child folders.
    std::function<void(QTreeWidgetItem *, outlook::Folder *)> add = [&](QTreeWidgetItem *row,
                                                                        outlook::Folder *f) {
        row->setText(0, f->name());
        folders.insert(row, f);
        if (f == current)
            tree->setCurrentItem(row);
        for (outlook::Folder *child : f->folders()->list())
            add(new QTreeWidgetItem(row), child);
    };
    for (outlook::Folder *store : ns->folders()->list())
        add(new QTreeWidgetItem(tree), store);
    tree->expandAll();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(tree, &QTreeWidget::itemActivated, &dialog, &QDialog::accept);
    column->addWidget(buttons);
    dialog.resize(320, 420);
    // OK without a current row counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || !tree->currentItem())
        return nullptr;
    return folders.value(tree->currentItem());
}

} // namespace mailhost
