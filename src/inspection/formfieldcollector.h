#pragma once

#include "inspection/elementtext.h"

class QWebFrame;

// The main frame's form fields: inputs (type hidden skipped), then textareas, then one line per option
// of every select. formKinds gets the element that locates the field and its kind; formDetails gets
// four entries per kind: name, quoted value, read-only (or disabled) text, checked (or selected) text.
void collectFormFields(QWebFrame* frame, ElementTexts& formKinds, ElementTexts& formDetails);
