/*
 * Answers three questions from one table: whether a symbol name is known, which names there are,
 * and how wide a symbol's box is for its height. The table is filled on first use and is read-only
 * afterwards, so a name added to it is at once known, listed and measured. An unknown name is no
 * error when measured, since it takes the fallback's ratio; only isKnownSymbol tells it apart.
 */
#include "Platform/View/Symbols.h"

#include <map>

namespace ovellin::view {
namespace {

// Every symbol name and the width over height of its box.
const std::map<std::string, double, std::less<>>& symbolTable() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together, and is ready for static initialisers elsewhere. The transparent std::less<>
    // lets find and count take a string_view without building a std::string. If a name were
    // entered twice, the map would keep one entry and drop the other.
    static const std::map<std::string, double, std::less<>> table = {
        // Severities and marks.
        {"circle", 1.0},
        {"circle.fill", 1.0},
        {"checkmark", 1.0},
        {"checkmark.circle", 1.0},
        {"checkmark.circle.fill", 1.0},
        {"checkmark.seal", 1.0},
        {"checkmark.shield", 1.0},
        {"exclamationmark.triangle", 1.0},
        {"exclamationmark.triangle.fill", 1.0},
        {"exclamationmark.octagon.fill", 1.0},
        {"xmark.circle", 1.0},
        {"xmark.octagon", 1.0},
        {"xmark.octagon.fill", 1.0},
        {"info.circle", 1.0},
        {"questionmark.circle", 1.0},
        // Time.
        {"clock.badge.exclamationmark", 1.0},
        {"hourglass", 1.0},
        {"timer", 1.0},
        {"stopwatch", 1.0},
        // Locks, shields, keys.
        {"lock", 1.0},
        {"lock.fill", 1.0},
        {"lock.open", 1.0},
        {"lock.shield.fill", 1.0},
        {"lock.badge.clock", 1.0},
        {"lock.trianglebadge.exclamationmark.fill", 1.0},
        {"exclamationmark.lock", 1.0},
        {"key", 1.0},
        {"key.fill", 1.0},
        {"network.badge.shield.half.filled", 1.0},
        {"globe", 1.0},
        // People.
        {"person.2", 1.15},
        {"person.3.fill", 1.3},
        {"person.crop.circle", 1.0},
        {"person.crop.circle.badge.xmark", 1.0},
        {"person.crop.circle.badge.checkmark", 1.0},
        {"person.badge.clock", 1.0},
        {"person.badge.key", 1.0},
        {"person.badge.key.fill", 1.0},
        {"person.badge.plus", 1.0},
        {"person.fill.questionmark", 1.1},
        {"hand.raised.fill", 1.0},
        {"hand.raised.slash", 1.0},
        {"figure.run", 1.0},
        // Watchers and places.
        {"folder", 1.0},
        {"folder.fill", 1.0},
        {"arrow.triangle.branch", 1.0},
        {"shippingbox", 1.0},
        {"shippingbox.fill", 1.0},
        {"gearshape", 1.0},
        {"gearshape.2.fill", 1.0},
        {"building.2", 1.0},
        {"archivebox", 1.0},
        {"doc.badge.gearshape", 1.0},
        {"server.rack", 1.0},
        // CI failure reasons.
        {"testtube.2", 1.0},
        {"text.badge.xmark", 1.0},
        {"hammer.fill", 1.0},
        {"paperplane.fill", 1.0},
        {"cylinder.split.1x2.fill", 1.0},
        {"externaldrive.fill.badge.xmark", 1.0},
        {"memorychip.fill", 1.0},
        {"wifi.exclamationmark", 1.2},
        {"arrow.triangle.merge", 1.0},
        // Arrows.
        {"arrow.triangle.pull", 1.0},
        {"arrow.clockwise", 1.0},
        {"arrow.triangle.2.circlepath", 1.0},
        {"exclamationmark.arrow.triangle.2.circlepath", 1.0},
        {"gearshape.arrow.triangle.2.circlepath", 1.0},
        {"arrow.up.right", 1.0},
        {"arrow.down.right", 1.0},
        {"arrow.up.left.and.arrow.down.right", 1.0},
        {"arrow.up.to.line", 1.0},
        {"arrow.uturn.backward", 1.0},
        {"arrow.left.arrow.right.circle.fill", 1.0},
        {"chevron.down", 1.0},
        {"chevron.up", 1.0},
        {"chevron.right", 1.0},
        {"chevron.up.chevron.down", 1.0},
        // Clouds and status.
        {"exclamationmark.icloud", 1.0},
        {"arrow.clockwise.icloud", 1.0},
        {"cloud.bolt", 1.0},
        {"waveform.path.ecg", 1.0},
        {"chart.line.downtrend.xyaxis", 1.0},
        // Chips and tags.
        {"bandage", 1.0},
        {"flame", 1.0},
        {"trash", 1.0},
        {"zzz", 1.0},
        {"dice", 1.0},
        {"tortoise", 1.1},
        {"ticket", 1.0},
        {"eye", 1.0},
        {"eye.slash", 1.0},
        {"pencil", 1.0},
        {"pencil.and.outline", 1.0},
        {"ladybug.fill", 1.0},
        {"bell.slash", 1.0},
        {"sparkles", 1.0},
        // Controls and settings.
        {"ellipsis", 1.2},
        {"magnifyingglass", 1.0},
        {"slider.horizontal.3", 1.0},
        {"list.bullet.rectangle", 1.0},
        {"menubar.dock.rectangle", 1.0},
        {"square.grid.2x2", 1.0},
    };
    return table;
}

}  // namespace

// The match is exact and case-sensitive: "lock.fill" is known, "Lock.fill" is not.
bool isKnownSymbol(std::string_view name) { return symbolTable().count(name) > 0; }

// The names come in the map's sorted order, not in the groups of the table, so "archivebox" is
// first and "zzz" last. They are copies, which the caller may change freely.
std::vector<std::string> knownSymbolNames() {
    std::vector<std::string> names;
    for (const auto& [name, aspect] : symbolTable()) names.push_back(name);
    return names;
}

// Multiply a height by this to get the width: at 1.3, "person.3.fill" is 13 wide when 10 high.
double symbolAspectRatio(std::string_view name) {
    const auto& table = symbolTable();
    auto it = table.find(name);
    // kFallbackSymbol must stay in the table. The return below dereferences the iterator without
    // another test, so removing or renaming that entry would make every unknown name undefined
    // behaviour.
    if (it == table.end()) it = table.find(kFallbackSymbol);
    return it->second;
}

}  // namespace ovellin::view
