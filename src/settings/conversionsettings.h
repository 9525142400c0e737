#pragma once

#include "settings/documentsettings.h"
#include "settings/loadsettings.h"

struct UnitValue {
    double value = -1.0;
    int unit = 0; // QPrinter::Unit: 0 millimetre, 2 inch, ...
};

struct PageFormat {
    int pageSize = 0; // QPagedPaintDevice::PageSize, 0 = A4
    UnitValue height;
    UnitValue width;
};

struct PageMargins {
    UnitValue top {-1.0, 0};
    UnitValue right {10.0, 0};
    UnitValue bottom {-1.0, 0};
    UnitValue left {10.0, 0};
};

struct PdfSettings {
    PageFormat paper;
    int orientation = 0; // QPrinter::Portrait
    int colorMode = 1;   // QPrinter::Color
    int resolution = 2;  // QPrinter::HighResolution
    int dpi = 96;
    bool collate = true;
    QString outputPath;
    PageMargins margins;
    QString outputFormat;
    CookieFileSettings cookieFile;
    PdfDocumentSettings document;
    // Take the paper size and margins from the page's @page rule, where it has one.
    bool paperFromPage = false;
};

struct CropSettings {
    int left = -1;
    int top = -1;
    int width = -1;
    int height = -1;
};

struct ImageSettings {
    CropSettings crop;
    CookieFileSettings cookieFile;
    LoadSettings load;
    EngineSettings web;
    bool transparent = false;
    QString page;
    QString outputPath;
    QString outputFormat;
    int screenWidth = 1024;
    int screenHeight = 0;
    int quality = 94;
    QString elementId;
};

struct MhtmlSettings {
    CookieFileSettings cookieFile;
    LoadSettings load;
    EngineSettings web;
    QString page;
    QString outputPath;
    // Every producer sets both; these are the image path's default screen size.
    int viewportWidth = 1024;
    int viewportHeight = 768;
    QString outputFormat;
};
