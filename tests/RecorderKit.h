// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recording/PinRecorder.h"

#include <QMetaType>
#include <memory>
#include <string>

// A recorder, or nullptr with the reason in error: the form QVERIFY2 takes.
inline std::unique_ptr<PinRecorder> CreateRecorder(const std::string& path, RecordFormat format,
                                                   const PinNames& names, bool replace, std::string& error)
{
    auto created = PinRecorder::create(path, format, names, replace);
    if (!created) {
        error = created.error();
        return nullptr;
    }
    return std::move(created).value();
}

// Both formats, as a column of a test's data table.
Q_DECLARE_METATYPE(RecordFormat)
