/*
 * Holds a built-in table of interface texts and copies it into a localization object that someone
 * else supplies. Each row carries a language number, a category, a key and the text to show.
 * SetLocalization stores the target object and a language number in static fields, and
 * BuildLocalization then walks the table and hands each row to that object, so the first call has
 * to come before the second. GetTranslationFor stands apart from this path: it reads neither the
 * table nor the stored object and answers with the key it was given.
 */
#include "ClientCore/Engine/LocalizationOptions.h"

#include "EngineCore/Kernel/Localization.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::u32;

namespace {

// Shared by the "Version" rows of languages 2 and 3, so one edit here changes both. Language 1 has
// no "About" rows and is not affected by it.
const char kVersionText[] = "ver. 2.1.5.8";
// The about box's two address rows show their key as their text.
const char kWebRow[] = "Web : http://www.tallorand.example/";
// Used twice in each of its rows, as the key and as the text. An edit here therefore changes the
// key as well, and code that asks for this row by its old key would no longer match it. Languages
// 2 and 3 both use it, which keeps their keys identical.
const char kContactRow[] = "Contact : contact@tallorand.example";

}  // namespace

// The object that receives the table, shared by the whole class because it is static. It is null
// until SetLocalization stores one, and BuildLocalization tests for that. It is borrowed: nothing
// here deletes it, so whoever supplied it must keep it alive for as long as BuildLocalization may
// still be called, or store null here through SetLocalization before destroying it.
EngineCore::Localization* LocalizationOptions::pLocalization = nullptr;
// The language number last given to SetLocalization, 0 before that. It does not filter what
// BuildLocalization copies, since each row brings its own number. In the table, 0 marks the rows
// that describe the languages, while 1 to 3 mark the rows with interface texts.
u32 LocalizationOptions::iLanguage = 0;

// Language 0 must come first: the localization only takes rows of languages
// that its descriptions have already announced.
const LocalizationOptions::Row LocalizationOptions::aRows[kRowCount] = {
    {0, "_Localization", "Short_Language_Description_1", "FR"},
    {0, "_Localization", "Long_Language_Description_1", "Fran\xE7" "ais"},
    {0, "_Localization", "Short_Language_Description_2", "US"},
    {0, "_Localization", "Long_Language_Description_2", "English"},
    {0, "_Localization", "Short_Language_Description_3", "Unknown"},
    {0, "_Localization", "Long_Language_Description_3", "Unknown"},
    {1, "Console", "Copy to Clipbloard", "Copier vers le presse-papier"},
    {1, "Console", "Hide", "Cacher"},
    {1, "OrvikLauncher", "Demo", "Applications"},
    {1, "OrvikLauncher", "Options", "Options"},
    {1, "OrvikLauncher", "Quitter", "Quitter"},
    {1, "OrvikLauncher", "Back", "Retour"},
    {1, "Menu_Options", "FullScreen", "Plein \xE9" "cran"},
    {1, "Menu_Options", "Mute", "Muet"},
    {1, "Menu_Options", "Music", "Musique"},
    {1, "Menu_Options", "Options...", "Options..."},
    {1, "Menu_Options", "About Tallorand...", "A propos de Quorin Player..."},
    {1, "ClientCore_Error", "Tallorand Engine Error", "Erreur Tallorand"},
    {1, "ClientCore_Error", "An application is already running", "Ce plugin est dej\xE0" " en cours d'utilisation."},
    {1, "ClientCore_Error", "Unexpected Error occured", "Une erreur inattendue s'est produite. Si le probl\xE8" "me persiste, contactez un responsable informatique."},
    {1, "ClientCore_Error", "Cannot authenticate to server", "Impossible de s'authentifier aupr\xE8" "s du serveur"},
    {1, "ClientCore_Error", "Cannot create Graphics Device", "Votre mat\xE9" "riel ne permet pas d'afficher des graphismes 3D en temps r\xE9" "el. Tentez de mettre \xE0" " jour vos pilotes d'affichage."},
    {1, "ClientCore_Error", "Cannot load Application", "Impossible de charger l'application"},
    {1, "ClientCore_Error", "Cannot connect to proxy server", "Impossible de se connecter au serveur proxy"},
    {1, "ClientCore_Error", "Need Authentification for Proxy Connection", "Le serveur proxy requiert une authentification"},
    {1, "ClientCore_Error", "Proxy Connection Denied", "Connexion au serveur proxy refus\xE9" "e"},
    {1, "ClientCore_Error", "Unable to connect to", "Impossible de se connecter \xE0"},
    {1, "ClientCore_Error", "No Application File specified", "Aucun fichier sp\xE9" "cifi\xE9" " pour le chargement de l'application"},
    {1, "ClientCore_Error", "Local File doesn't exist", "Ce fichier local n'existe pas"},
    {1, "ClientCore_Error", "Cannot create connection", "Impossible de cr\xE9" "er la connexion"},
    {1, "ClientCore_Error", "Distant File doesn't exist", "Ce fichier distant n'existe pas"},
    {1, "ClientCore_Error", "Malformed network configuration", "Fichier de configuration r\xE9" "seau corrompu"},
    {1, "ClientCore_Error", "server declaration missing", "D\xE9" "claration du serveur manquante"},
    {1, "ClientCore_Error", "server type missing", "Type du serveur manquant"},
    {1, "ClientCore_Error", "Server owner missing", "Utilisateur du serveur manquant"},
    {1, "ClientCore_Error", "Server address missing", "Adresse du serveur manquant"},
    {1, "ClientCore_Error", "User declaration missing", "D\xE9" "claration des utilisateurs manquante"},
    {1, "ClientCore_Error", "User id missing", "Identification d'utilisateurs manquante"},
    {1, "ClientCore_Error", "User connection missing", "Connexion d'utilisateur manquante"},
    {1, "ClientCore_Error", "No Information Server set", "Information sur le serveur manquante"},
    {1, "ClientCore_Error", "No connection set for user", "Aucune connexion \xE9" "tablie pour l'utilisateur"},
    {1, "ClientCore_Error", "Application CRC Failed", "V\xE9" "rification CRC de l'application a echou\xE9" "e"},
    {1, "ClientCore_Error", "Unable to load data file", "Impossible de charger le fichier"},
    {1, "ClientCore_Error", "Disconnect by server", "La connexion au serveur a \xE9" "t\xE9" " arr\xE9" "t\xE9" "e"},
    {1, "ClientCore_Error", "Disconnect from server", "La connexion au serveur a \xE9" "t\xE9" " perdue"},
    {1, "ClientCore_Error", "Cannot connect to server", "Impossible de se connecter au serveur"},
    {1, "ClientCore_Message", "Some changes will be effective at next use of this plugin", "Certains changements ne seront effectifs qu'au prochain d\xE9" "marrage du plugin."},
    {2, "Console", "Copy to Clipboard", "Copy to Clipboard"},
    {2, "Console", "Hide", "Hide"},
    {2, "About", "Version", kVersionText},
    {2, "About", kWebRow, kWebRow},
    {2, "About", kContactRow, kContactRow},
    {2, "OrvikLauncher", "Demo", "Applications"},
    {2, "OrvikLauncher", "Options", "Options"},
    {2, "OrvikLauncher", "Quitter", "Quit"},
    {2, "OrvikLauncher", "Back", "Back"},
    {2, "Menu_Options", "FullScreen", "FullScreen"},
    {2, "Menu_Options", "Mute", "Mute"},
    {2, "Menu_Options", "Music", "Music"},
    {2, "Menu_Options", "Options...", "Options..."},
    {2, "Menu_Options", "About Tallorand...", "About Quorin Player..."},
    {2, "ClientCore_Error", "Tallorand Engine Error", "Tallorand Engine Error"},
    {2, "ClientCore_Error", "An application is already running", "An application is already running"},
    {2, "ClientCore_Error", "Unexpected Error occured", "An unexpected error occured. if the problem persists, contact your system administrator."},
    {2, "ClientCore_Error", "Cannot authenticate to server", "Cannot authenticate to server"},
    {2, "ClientCore_Error", "Cannot create Graphics Device", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
    {2, "ClientCore_Error", "Cannot load Application", "Cannot load Application"},
    {2, "ClientCore_Error", "Cannot connect to proxy server", "Cannot connect to proxy server"},
    {2, "ClientCore_Error", "Need Authentification for Proxy Connection", "Need Authentification for Proxy Connection"},
    {2, "ClientCore_Error", "Proxy Connection Denied", "Proxy Connection Denied"},
    {2, "ClientCore_Error", "Unable to connect to", "Unable to connect to"},
    {2, "ClientCore_Error", "No Application File specified", "No Application File specified"},
    {2, "ClientCore_Error", "Local File doesn't exist", "Local File doesn't exist"},
    {2, "ClientCore_Error", "Cannot create connection", "Cannot create connection"},
    {2, "ClientCore_Error", "Distant File doesn't exist", "Distant File doesn't exist"},
    {2, "ClientCore_Error", "Malformed network configuration", "Malformed network configuration"},
    {2, "ClientCore_Error", "server declaration missing", "Server declaration missing"},
    {2, "ClientCore_Error", "server type missing", "Server type missing"},
    {2, "ClientCore_Error", "Server owner missing", "Server owner missing"},
    {2, "ClientCore_Error", "Server address missing", "Server address missing"},
    {2, "ClientCore_Error", "User declaration missing", "User declaration missing"},
    {2, "ClientCore_Error", "User id missing", "User id missing"},
    {2, "ClientCore_Error", "User connection missing", "User connection missing"},
    {2, "ClientCore_Error", "No Information Server set", "No Information Server set"},
    {2, "ClientCore_Error", "No connection set for user", "No connection set for user"},
    {2, "ClientCore_Error", "Application CRC Failed", "Application CRC Failed"},
    {2, "ClientCore_Error", "Unable to load data file", "Unable to load data file"},
    {2, "ClientCore_Error", "Disconnect by server", "Disconnect by server"},
    {2, "ClientCore_Error", "Disconnect from server", "Disconnect from server"},
    {2, "ClientCore_Error", "Cannot connect to server", "Cannot connect to server"},
    {2, "ClientCore_Message", "Some changes will be effective at next use of this plugin", "Some changes will be effective at next use of this plugin"},
    {3, "Console", "Copy to Clipboard", "Copy to Clipboard"},
    {3, "Console", "Hide", "Hide"},
    {3, "About", "Version", kVersionText},
    {3, "About", kWebRow, kWebRow},
    {3, "About", kContactRow, kContactRow},
    {3, "OrvikLauncher", "Demo", "Applications"},
    {3, "OrvikLauncher", "Options", "Options"},
    {3, "OrvikLauncher", "Quitter", "Quit"},
    {3, "OrvikLauncher", "Back", "Back"},
    {3, "Menu_Options", "FullScreen", "FullScreen"},
    {3, "Menu_Options", "Music", "Music"},
    {3, "Menu_Options", "Options...", "Options..."},
    {3, "Menu_Options", "About Tallorand...", "About  Quorin Player..."},
    {3, "Menu_Options", "Sound Effect", "Sound Effect"},
    {3, "Menu_Options", "Send Log", "Send Log"},
    {3, "Menu_Options", "Show Log", "Show Log"},
    {3, "Menu_Options", "Video", "Video"},
    {3, "Menu_Options", "Sound", "Sound"},
    {3, "Menu_Options", "Tools", "Tools"},
    {3, "Menu_Options", "Online support", "Online support"},
    {3, "Menu_Options", "Ok", "Ok"},
    {3, "Menu_Options", "Cancel", "Cancel"},
    {3, "Menu_Options", "Options", "Quorin Web Player Options"},
    {3, "ClientCore_Error", "Tallorand Engine Error", "Tallorand Engine Error"},
    {3, "ClientCore_Error", "An application is already running", "An application is already running"},
    {3, "ClientCore_Error", "Unexpected Error occured", "An unexpected error occured. if the problem persists, contact your system administrator."},
    {3, "ClientCore_Error", "Cannot authenticate to server", "Cannot authenticate to server"},
    {3, "ClientCore_Error", "Cannot create Graphics Device", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
    {3, "ClientCore_Error", "Cannot load Application", "Cannot load Application"},
    {3, "ClientCore_Error", "Cannot connect to proxy server", "Cannot connect to proxy server"},
    {3, "ClientCore_Error", "Need Authentification for Proxy Connection", "Need Authentification for Proxy Connection"},
    {3, "ClientCore_Error", "Proxy Connection Denied", "Proxy Connection Denied"},
    {3, "ClientCore_Error", "Unable to connect to", "Unable to connect to"},
    {3, "ClientCore_Error", "No Application File specified", "No Application File specified"},
    {3, "ClientCore_Error", "Local File doesn't exist", "Local File doesn't exist"},
    {3, "ClientCore_Error", "Cannot create connection", "Cannot create connection"},
    {3, "ClientCore_Error", "Distant File doesn't exist", "Distant File doesn't exist"},
    {3, "ClientCore_Error", "Malformed network configuration", "Malformed network configuration"},
    {3, "ClientCore_Error", "server declaration missing", "Server declaration missing"},
    {3, "ClientCore_Error", "server type missing", "Server type missing"},
    {3, "ClientCore_Error", "Server owner missing", "Server owner missing"},
    {3, "ClientCore_Error", "Server address missing", "Server address missing"},
    {3, "ClientCore_Error", "User declaration missing", "User declaration missing"},
    {3, "ClientCore_Error", "User id missing", "User id missing"},
    {3, "ClientCore_Error", "User connection missing", "User connection missing"},
    {3, "ClientCore_Error", "No Information Server set", "No Information Server set"},
    {3, "ClientCore_Error", "No connection set for user", "No connection set for user"},
    {3, "ClientCore_Error", "Application CRC Failed", "Application CRC Failed"},
    {3, "ClientCore_Error", "Unable to load data file", "Unable to load data file"},
    {3, "ClientCore_Error", "Disconnect by server", "Disconnect by server"},
    {3, "ClientCore_Error", "Disconnect from server", "Disconnect from server"},
    {3, "ClientCore_Error", "Cannot connect to server", "Cannot connect to server"},
    {3, "ClientCore_Message", "Some changes will be effective at next use of this plugin", "Some changes will be effective at next use of this plugin"},
};

// Copies the whole table, in all its languages, into the stored localization. The rows go over in
// array order, which is what keeps the language descriptions ahead of the texts that depend on
// them. To add a language 4, put its Short_Language_Description_4 and Long_Language_Description_4
// rows in the language 0 group, add its texts with the number 4, and raise kRowCount to match: a
// list longer than kRowCount does not compile, and a shorter one leaves default rows at the end
// that the loop would still visit.
void LocalizationOptions::BuildLocalization() {
    // Without a target the call ends quietly and the caller gets no sign of it. Nothing is
    // remembered for later either, so once SetLocalization has stored an object, BuildLocalization
    // has to be called again to fill it.
    if (!pLocalization) return;
    // The row {2, "OrvikLauncher", "Quitter", "Quit"}, for example, is passed on as language 2,
    // that category, the key "Quitter" and the text "Quit". Keys are plain identifiers, so they
    // need not be in the row's language. Accented letters are single bytes, as \xE9 in "Plein
    // \xE9" "cran", and go over unconverted. That literal is split because a hex escape takes in
    // every hex digit after it: joined up, the c of "cran" would become part of the escape. Keep
    // such splits when editing texts.
    for (const Row& row : aRows)
        pLocalization->SetTranslationFor(row.iLanguage, String(row.pCategory), String(row.pKey), String(row.pText));
}

// Replaces both static fields together, whatever they held before. It copies no rows: the new
// object stays without this table until BuildLocalization runs, and an object stored earlier keeps
// the rows it already received. Passing null is allowed and turns BuildLocalization into a no-op.
// Nothing here takes a lock, so calls from several threads need their own ordering.
void LocalizationOptions::SetLocalization(void* localization, u32 language) {
    // The cast from void* checks nothing, neither when compiling nor when running. The caller must
    // pass a pointer that was an EngineCore::Localization* when it became void*; a pointer to
    // another type would be accepted here and only do harm when BuildLocalization calls through
    // it.
    pLocalization = static_cast<EngineCore::Localization*>(localization);
    // Stored as given, with no check against the language numbers that occur in the table.
    iLanguage = language;
}

// Hands back the key itself as the text and ignores the category, so asking for "Quitter" gives
// "Quitter" whichever language is stored. The result is a reference to the caller's own argument,
// not a copy: if the key was a temporary String, the reference is valid only until the end of the
// full expression that made the call, and the text must be copied to be kept longer.
const String& LocalizationOptions::GetTranslationFor(const String&, const String& key) { return key; }

}  // namespace ClientCore
}  // namespace Veltane
