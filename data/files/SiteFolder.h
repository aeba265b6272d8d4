#pragma once
// An installed program lives in a read-only folder; its settings file and its
// database are links from the program folder into a site folder (for a system
// installation /var/lib/corvan, group corvan, setgid, group-writable), so that
// both stay "beside the program" for every user of the site group.

#include <QString>

// The file that `path` finally names: links are followed, also to a target
// that does not exist yet. A path that is no link is returned as it is; a
// loop of links ends at the last link seen.
QString FinalLinkTarget(const QString &path);

// The folder that holds what the program keeps beside itself: the folder the
// program folder's settings link (else its database link) leads into, for an
// installation the site folder; without links the program folder itself.
// Ends in "/" as `appFolder` does.
QString SiteFolderOf(const QString &appFolder);

enum class SiteAccess {
    Usable,         // no links, or their folders are readable and writable
    FolderMissing,  // a link points into a folder that is not there
    NoRights,       // this user may not read and write that folder
};

struct SiteCheck {
    SiteAccess access = SiteAccess::Usable;
    QString folder;  // the site folder concerned
    QString group;   // its group, for the message
};

// Checks the folders that the program folder's settings and database links
// point into. Reads nothing else and changes nothing.
SiteCheck CheckSiteFolder(const QString &appFolder);

// The message shown at start for a check that is not Usable ("" when it is).
QString SiteCheckMessage(const SiteCheck &check);
