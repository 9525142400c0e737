#pragma once

#include "inspection/elementtext.h"

class QWebFrame;

// The main frame's headings, h1 ones first, then h2 ones, down to h6 (document order within a level).
// Headings with an empty plain text are skipped. headingDetails gets two entries per heading: its tag
// name, then its id (else its name, else empty).
void collectHeadings(QWebFrame* frame, ElementTexts& headingTexts, ElementTexts& headingDetails);
