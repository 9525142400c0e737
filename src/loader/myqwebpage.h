/*
 * Declares the page type whose dialog and user-agent hooks read the resource's settings and report
 * through it.
 */
#pragma once

#include <QWebPage>

class ResourceObject;

// Answers a page's script dialogs itself and reports what the page asked as warnings.
class MyQWebPage : public QWebPage {
    Q_OBJECT
public:
    explicit MyQWebPage(ResourceObject& resource);

public Q_SLOTS:
    bool shouldInterruptJavaScript() override;

protected:
    void javaScriptAlert(QWebFrame* frame, const QString& msg) override;
    bool javaScriptConfirm(QWebFrame* frame, const QString& msg) override;
    bool javaScriptPrompt(QWebFrame* frame, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
    QString userAgentForUrl(const QUrl& url) const override;

private:
    // The page is a member of this resource, so the resource outlives the page.
    ResourceObject& resource;
    friend class tst_MyQWebPage;
};
