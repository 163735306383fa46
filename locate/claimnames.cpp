/*
 * Decides by name alone whether a file can be claim data; the set's names ignore ASCII case, the
 * extension must equal ".XML" as extensionOf returns it.
 */
#include "locate/claimnames.h"

#include "locate/paths.h"

namespace taly {

bool isClaimDataName(const QString& fileName) {
    static const QString set10[] = {QStringLiteral("totfa.10"), QStringLiteral("dtlfa.10"),
                                    QStringLiteral("ordfa.10")};
    for (const QString& name : set10)
        if (paths::equalsIgnoreAsciiCase(fileName, name)) return true;
    return paths::extensionOf(fileName) == QLatin1String(".XML");
}

} // namespace taly
