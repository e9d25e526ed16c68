// The terms of use as the terms sheet shows them, word for word. A change of substance here
// goes with a new number in Agreement::kVersion, so that every user is asked again.

#include "agreement_view.hpp"

namespace velloran::Agreement {

// Returns a pointer into a string literal, which lives as long as the program: callers keep it
// without copying it and never free it. Each call gives the same text.
const char* termsText() {
  // The raw-string delimiter TERMS lets the text hold quotation marks, parentheses and apostrophes
  // without escapes. It can hold anything but the closing sequence itself. The text starts with
  // the character right after the opening parenthesis and keeps every line break as written, so a
  // blank line in the source is a blank line on the sheet. Because the closing delimiter stands on
  // a line of its own, the text ends with a newline. The Trash, direct deletion, red
  // permanent-deletion warning and Empty-Trash confirmation it promises are the behaviours the
  // review sheet describes, so a change there needs a matching change here.
  return R"TERMS(VELLORAN TERMS OF USE

Version 3, December 2026

These terms are an agreement between you and the makers of Velloran about your use of the Velloran application and the helper program that comes with it. We have tried to write them in plain words. Please read them to the end: they say what Velloran does, what it does not do, and what we can and cannot promise.

1. What Velloran is

Velloran is a tool that measures the storage of your Mac and helps you remove data you no longer need: caches, logs, build artefacts, leftovers of deleted applications, old downloads and similar files. It shows where the space went, explains each item it suggests, and removes only what you select and confirm.

2. Accepting these terms

By choosing "I Agree" you accept these terms for yourself. If you use Velloran for an organisation, you confirm that you may accept them on its behalf. If you do not accept them, choose "Disagree and Quit" and do not use Velloran.

3. What Velloran does on your Mac

Velloran reads the names, sizes and dates of files and folders in the places it knows about, so that it can measure them and group them by the application or project that owns them. It does not open your documents to read what they say.

To do this work, Velloran starts its helper program each time it scans, cleans or lists a folder. The helper runs with your own rights, does its one task and ends; nothing of Velloran keeps running in the background when the application is closed, except the small icon in the menu bar if you keep it turned on.

When you start a clean, Velloran removes exactly the items listed in the review, and nothing else:

- Items that applications and tools rebuild by themselves, such as caches and build artefacts, may be deleted directly. The review says so before you confirm.
- Other items are moved to the Trash, where you can restore them until you empty it.
- If you turn on permanent deletion, the selected items are deleted without passing through the Trash. The review warns you in red before you confirm.

4. What Velloran does not do

Velloran never removes anything without your review and confirmation. In particular:

- It does not remove items that need administrator rights, and it does not ask for your password.
- It does not remove files that a running program holds open. Such items are shown but cannot be selected.
- It does not change system files, install background services or add itself to the items that start at login.
- Scheduled scans, if you turn them on, only measure. They never remove anything.
- It does not remove the folders you exclude in the settings, nor anything inside them.

Velloran does not promise to find every file you could remove, and it does not judge the content of your documents. Large files and old downloads are listed for you to decide on, never selected for you.

5. Your review and your choices

Velloran suggests what is safe to clean and explains why, but the decision is yours. A suggestion is a judgement based on where a file lives and what usually creates it; it cannot know what a particular file means to you. Look at the list before you confirm, and leave out anything you are unsure about.

Items that Velloran considers safe are listed under "Safe to clean" and may be selected for you. Items that only you can judge, such as large files, downloads and application data, are listed under "Your call" and are never selected unless you select them. You can change the selection at any time before you confirm, and you can turn off the automatic selection in the settings.

6. The Trash and permanent deletion

After every clean, Velloran tells you what happened:

- how much was deleted directly and how much was moved to the Trash;
- how many items could not be removed, and why the first of them failed;
- how much free space your disk has now.

Items moved to the Trash stay recoverable until the Trash is emptied, by you or by Velloran at your request. Items deleted directly or permanently cannot be restored by Velloran. Emptying the Trash from Velloran removes everything in the Trash, not only the items Velloran put there, and asks you to confirm first.

7. Full Disk Access and other permissions

Some folders can only be measured with Full Disk Access, which you grant in the system settings. Velloran works without it but then sees less of your disk. Velloran uses this access only to measure and to remove what you confirm. You can withdraw it in the system settings at any time.

Without Full Disk Access, the system may ask you folder by folder whether Velloran may look inside. Refusing such a request only means that the folder is not measured; it does not stop Velloran from working.

8. Your data and your privacy

Velloran keeps what it learns on your Mac. It does not send your files, their names, your scan results or your history of cleans to us or to anyone else, and it contains no advertising or tracking. It keeps a short history of your cleans, your exclusion list and your extra project folders in its own folder on your Mac, where you can remove them.

If automatic update checks are on, Velloran asks our update server whether a newer version exists. That request carries the version of Velloran and the usual details of a web request, and nothing about your files. You can turn these checks off in the settings.

When you ask for it, Velloran can copy a diagnostics report to the clipboard, for example to send it with a question to our support. The report describes your Mac and what Velloran can see of it; read it before you send it, because nothing leaves your Mac unless you send it yourself.

9. Backups are your responsibility

Keep a current backup of your Mac, for example with Time Machine, before you clean. A backup is the only sure way back from a mistake, whether it is made by you, by Velloran, by another program or by the Mac itself.

Some data can be rebuilt but takes time or a network connection to rebuild: an application may start more slowly after its cache is removed, and a project may need a full build after its build artefacts are removed. Velloran tells you when an item is of this kind, but the time it takes to rebuild is not something we can promise.

10. Updates and changes to Velloran

We may change, add or remove features in new versions. An update never runs a clean by itself. If a new version comes with new terms, Velloran shows them and asks you to accept them before you go on.

You can stop using Velloran at any time. To remove it, quit it and move it to the Trash; you can also remove its folder of settings and history.

11. No warranty

VELLORAN IS PROVIDED "AS IS" AND "AS AVAILABLE", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING ANY WARRANTY OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE, ACCURACY OR NON-INFRINGEMENT. WE DO NOT PROMISE THAT VELLORAN WILL BE FREE OF ERRORS, THAT ITS MEASUREMENTS WILL BE EXACT, OR THAT ANY AMOUNT OF SPACE WILL BE RECOVERED.

Sizes are measured as the file system reports them at the time of the scan. The space a clean frees can differ from the figure shown, for example when files are shared with other files, change after the scan, or are still held by the system.

12. Limitation of liability

TO THE FULLEST EXTENT THE LAW ALLOWS, WE ARE NOT LIABLE FOR ANY LOSS OF DATA, LOSS OF PROFITS OR ANY INDIRECT, INCIDENTAL, SPECIAL OR CONSEQUENTIAL DAMAGES ARISING FROM YOUR USE OF VELLORAN OR FROM YOUR INABILITY TO USE IT, EVEN IF WE HAVE BEEN TOLD THAT SUCH DAMAGES ARE POSSIBLE.

OUR TOTAL LIABILITY FOR ANY CLAIM ABOUT VELLORAN IS LIMITED TO THE AMOUNT YOU PAID FOR IT. SOME PLACES DO NOT ALLOW THESE LIMITS; WHERE THEY ARE NOT ALLOWED, THEY APPLY ONLY AS FAR AS THE LAW PERMITS.

13. Your licence

We grant you a personal, non-exclusive, non-transferable licence to use Velloran on Macs that you own or control. You may not sell, rent or lend Velloran, remove its notices, or use it to remove data from a computer without the permission of the person responsible for that computer.

Velloran includes software made by others and published under its own licence terms. Those terms apply to that software, and nothing in these terms limits the rights they give you.

14. Changes to these terms

We may update these terms. The version at the top of this text tells you which terms you accepted. When the terms change in a way that matters, the version number goes up and Velloran asks you to read and accept the new terms before you use it again.

15. General

If a court finds part of these terms unenforceable, the rest still applies. If we do not enforce a part of these terms at once, we have not given it up. These terms are the whole agreement between you and us about Velloran. You can read them at any time on our website, through "Open in browser" below.

Thank you for reading to the end.
)TERMS";
}

}  // namespace velloran::Agreement
