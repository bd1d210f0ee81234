/*
 * Turns the board's state and its buttons into compact JSON text. Both functions copy plain
 * structs into Qt's JSON values and keep nothing between calls, so a result depends on the
 * arguments alone. Readers find the values by key name, which makes the names part of the format.
 */
#include "remote/board_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray StateMessage(const BoardState& state) {
    QJsonArray devices;
    for (const RemoteDevice& device : state.devices)
        devices.append(QJsonObject{{QStringLiteral("number"), device.number},
                                   {QStringLiteral("name"), device.name},
                                   {QStringLiteral("available"), device.available}});
    // Rules out -1 and a position past the end of the list, so that the vector is never read out
    // of range below; "device" is then 0. Position 1 in a list of devices 1 and 3 gives 3, the
    // number and not the position.
    const bool selected =
        state.selection >= 0 && std::size_t(state.selection) < state.devices.size();
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("playing"), state.playing},
                             {QStringLiteral("volume"), state.volume},
                             {QStringLiteral("device"),
                              selected ? state.devices[std::size_t(state.selection)].number : 0},
                             {QStringLiteral("devices"), devices},
                         })
        .toJson(QJsonDocument::Compact);
}

QByteArray ButtonsMessage(const std::vector<QString>& pageTitles,
                          const std::vector<RemoteButton>& buttons) {
    QJsonArray pages;
    for (const QString& title : pageTitles)
        pages.append(title);
    QJsonArray list;
    for (const RemoteButton& button : buttons)
        list.append(QJsonObject{{QStringLiteral("number"), button.number},
                                {QStringLiteral("page"), button.page},
                                {QStringLiteral("caption"), button.caption}});
    return QJsonDocument(
               QJsonObject{{QStringLiteral("pages"), pages}, {QStringLiteral("buttons"), list}})
        .toJson(QJsonDocument::Compact);
}
