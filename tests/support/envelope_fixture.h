/*
 * Describes the device a test client claims to be and builds the common request parameters a
 * correct client sends with it, in wire order. The fields hold per-test values; pairs() mixes them
 * with fixed values and with texts read through configText, so a test changes one field and
 * compares the whole list.
 */
#pragma once

#include "config_text.h"
#include "encoded_config.h"

#include <QList>
#include <QPair>
#include <QString>

// A device descriptor as a test sets it, and the common parameters a correct client sends with
// it, in wire order.
struct EnvelopeFixture {
    QString longitude = QStringLiteral("106.691234");
    QString latitude = QStringLiteral("10.78");
    // Feeds two pairs: with "11", app_version is "3611" and version is "3.6.11".
    QString buildNumber = QStringLiteral("11");
    QString deviceName = QStringLiteral("Iphone 7");
    // Sent twice, as device_id and as unique_device_id.
    QString deviceId = QStringLiteral("machine-1");
    QString deviceToken = QStringLiteral("token-1");
    QString ip = QStringLiteral("7.93.0.42");
    QString macAddress = QStringLiteral("mac:1");

    QList<QPair<QString, QString>> pairs() const
    {
        // The list order is the wire order, and country always goes out empty.
        return {
            {QStringLiteral("country"), QStringLiteral("")},
            {QStringLiteral("country_code"), QStringLiteral("+84")},
            {QStringLiteral("longitude"), longitude},
            {QStringLiteral("latitude"), latitude},
            {QStringLiteral("locale"), QStringLiteral("vi")},
            {QStringLiteral("app_version"), QStringLiteral("36") + buildNumber},
            {QStringLiteral("version"), QStringLiteral("3.6.") + buildNumber},
            {QStringLiteral("device_name"), deviceName},
            {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("device_token"), deviceToken},
            {QStringLiteral("device_type"), QStringLiteral("0")},
            {QStringLiteral("ip"), ip},
            {QStringLiteral("mac_address"), macAddress},
            {QStringLiteral("unique_device_id"), deviceId},
            {configText(EncodedConfig::envelopeField1Name),
             configText(EncodedConfig::envelopeField1Value)},
            {QStringLiteral("client_id"), configText(EncodedConfig::clientId)},
            {configText(EncodedConfig::envelopeField2Name),
             configText(EncodedConfig::envelopeField2Value)},
        };
    }
};
