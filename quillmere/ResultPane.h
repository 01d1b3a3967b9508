#pragma once
// The result pane above the item list: the output of one processed mail as an HTML page.

#include "addin/FormsManager.h"

#include <QTextBrowser>

// A text browser that also loads res:// links: "res://" + the host program's file + "/" +
// a resource name. The resources are the add-in's own pictures ("php", "zend2").

namespace quillmere {

class TResBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TResBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
};

class TadxOlForm3 : public addin::OlForm {
    Q_OBJECT
public:
    explicit TadxOlForm3(QWidget *parent = nullptr);

    TResBrowser *EmbeddedWB1;

    void adxOlFormCreate(QObject *Sender);
};

// The host program's resource link for a resource name: "res://" + executable + "/" + name.
QString ResLink(const QString &resourceName);

} // namespace quillmere
