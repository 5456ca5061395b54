// The page's own texts in the host's language (the dialogs' texts come from
// the module's string table through the snapshot). Keyed by the English text;
// {name} takes a value. A text without a translation shows in English.
const TEXTS = {
  de: {
    'Drawing': 'Zeichnung',
    'Drawing objects': 'Objekte der Zeichnung',
    'Unsaved changes': 'Ungesicherte Änderungen',
    'Saved': 'Gesichert',
    'Saved.': 'Gesichert.',
    'The drawing changed on disk': 'Die Zeichnung wurde auf der Festplatte geändert',
    'Save your changes under another name, or reload the drawing from disk and drop them.':
      'Sichern Sie Ihre Änderungen unter einem anderen Namen, oder laden Sie die Zeichnung neu von der Festplatte und verwerfen Sie sie.',
    'File name': 'Dateiname',
    'Save under this name': 'Unter diesem Namen sichern',
    'Reload from disk': 'Neu von der Festplatte laden',
    'Reloaded.': 'Neu geladen.',
    'Read-only': 'Schreibgeschützt',
    'Save': 'Sichern',
    'Save the drawing (Ctrl+S)': 'Zeichnung sichern (Strg+S)',
    'Command:': 'Befehl:',
    'error:': 'Fehler:',
    'Undo': 'Zurück',
    'Redo': 'Wiederherstellen',
    'Command line': 'Befehlszeile',
    'Command history': 'Befehlsverlauf',
    'Commands': 'Befehle',
    'Status': 'Status',
    'View': 'Ansicht',
    'Type a command, e.g. ScaleListEdit': 'Befehl eingeben, z. B. Maßstabsliste',
    'Pick objects in the drawing, then press Enter': 'Objekte in der Zeichnung wählen, dann Eingabe drücken',
    'Type the answer, then press Enter (Esc cancels)': 'Antwort eingeben, dann Eingabe drücken (Esc bricht ab)',
    'Commands: {names}. Type one below (Tab completes, ↑ ↓ recall), or select objects in the drawing first.':
      'Befehle: {names}. Unten eingeben (Tab ergänzt, ↑ ↓ holen frühere zurück) oder zuerst Objekte in der Zeichnung wählen.',
    'No commands are registered.': 'Es sind keine Befehle registriert.',
    'done': 'fertig',
    'cancel': 'abbrechen',
    'click an attribute to pick it alone': 'Klick wählt ein Attribut allein',
    'Done': 'Fertig',
    'Cancel': 'Abbrechen',
    '{n} picked': '{n} gewählt',
    'Select objects': 'Objekte wählen',
    'Zoom in (+)': 'Vergrößern (+)',
    'Zoom out (−)': 'Verkleinern (−)',
    'Zoom to fit (0)': 'Alles zeigen (0)',
    'Zoom in': 'Vergrößern',
    'Zoom out': 'Verkleinern',
    'Zoom to fit': 'Alles zeigen',
    'annotative': 'beschriftend',
    'From an external reference': 'Aus einer externen Referenz',
    'The unit scale': 'Der Einheitsmaßstab',
    'Used by 1 object': 'Von 1 Objekt verwendet',
    'Used by {n} objects': 'Von {n} Objekten verwendet',
    'used by 1 object': 'von 1 Objekt verwendet',
    'Stop zkhost': 'zkhost beenden',
    'Save and stop': 'Sichern und beenden',
    'Stop without saving': 'Ohne Sichern beenden',
    'Go on working': 'Weiterarbeiten',
    'used by {n} objects': 'von {n} Objekten verwendet',
    'Object Scale…': 'Objektmaßstab…',
    'Select objects with {scale}': 'Objekte mit {scale} wählen',
    'Selected objects: {n}': 'Gewählte Objekte: {n}',
    'cannot be edited or deleted': 'kann weder bearbeitet noch gelöscht werden',
    'can be renamed, not deleted': 'kann umbenannt, aber nicht gelöscht werden',
    'not annotative': 'nicht beschriftend',
    'selected': 'gewählt',
    'picked': 'ausgewählt',
    'zkhost has stopped': 'zkhost ist beendet',
    'The drawing file is as it was last saved. Start zkhost serve again to go on.':
      'Die Zeichnungsdatei ist so, wie sie zuletzt gesichert wurde. Starten Sie zkhost serve erneut, um weiterzuarbeiten.',
    'Help': 'Hilfe',
    'This dialog has no help page.': 'Dieses Dialogfeld hat keine Hilfeseite.',
    'The help page was blocked by the browser.': 'Der Browser hat die Hilfeseite blockiert.',
    'No scales': 'Keine Maßstäbe',
    'This column cannot be edited.': 'Diese Spalte kann nicht bearbeitet werden.',
    'This cell cannot be edited.': 'Diese Zelle kann nicht bearbeitet werden.',
    'The table does not take a drop there.': 'Dort nimmt die Tabelle nichts auf.',
    'Nothing moved.': 'Nichts wurde verschoben.',
    'Editing column: {header}': 'Bearbeitete Spalte: {header}',
    'Add': 'Hinzufügen',
    'Delete': 'Löschen',
    'Actions': 'Aktionen',
    'Tag': 'Bezeichnung',
    'Of block ref.': 'Von Blockreferenz',
    'Attribute no.': 'Attribut Nr.',
    'Block': 'Block',
    'Layer': 'Layer',
    'Text': 'Text',
    'Scales': 'Maßstäbe',
    'Annotative': 'Beschriftend',
    'no': 'nein',
    'none': 'keine',
    'the current scale': 'der aktuelle Maßstab',
    'Scale': 'Maßstab',
    'Current annotation scale': 'Aktueller Beschriftungsmaßstab',
    'The current annotation scale (CURRENTSCALE)': 'Der aktuelle Beschriftungsmaßstab (CURRENTSCALE)',
    'Objects of every scale show, dimmed where they lack the current one; click to show only the current scale\'s':
      'Objekte aller Maßstäbe werden gezeigt, blass ohne den aktuellen; klicken, um nur die des aktuellen zu zeigen',
    'Only objects of the current scale show; click to show those of every scale':
      'Nur Objekte des aktuellen Maßstabs werden gezeigt; klicken, um die aller Maßstäbe zu zeigen',
    'Multiline text': 'Absatztext',
    'Dimension': 'Bemaßung',
    'Leader': 'Führungslinie',
    'Hatch': 'Schraffur',
    'Block reference': 'Blockreferenz',
    'Proxy object': 'Proxy-Objekt',
    'Attribute': 'Attribut',
    'Constant attribute definition': 'Konstante Attributdefinition',
    '(metric)': '(metrisch)',
    '(imperial)': '(zöllig)',
    'zkhost cannot be reached': 'zkhost ist nicht erreichbar',
    'reconnecting…': 'Verbindung wird wiederhergestellt …',
    'Close the dialog first: the drawing is saved from the command line.':
      'Schließen Sie zuerst das Dialogfeld: Die Zeichnung wird von der Befehlszeile aus gesichert.',
    'The drawing has unsaved changes. Press Ctrl+C again in the terminal within {n} seconds to discard them and stop zkhost.':
      'Die Zeichnung hat ungesicherte Änderungen. Drücken Sie im Terminal innerhalb von {n} Sekunden noch einmal Strg+C, um sie zu verwerfen und zkhost zu beenden.',
    'access refused: open the address zkhost printed': 'Zugriff verweigert: Öffnen Sie die Adresse, die zkhost ausgegeben hat',
  },
};

let language = 'en';

export function setLanguage(lang) {
  language = lang || 'en';
}

export function t(text, values = {}) {
  const table = TEXTS[language] || {};
  const out = Object.prototype.hasOwnProperty.call(table, text) ? table[text] : text;
  return out.replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));
}

// The static page: data-t (the text), data-t-title, data-t-label (aria-label)
// and data-t-placeholder hold the English text the element shows.
export function translatePage(root = document) {
  for (const n of root.querySelectorAll('[data-t]')) {
    if (!n.dataset.t) n.dataset.t = n.textContent;
    n.textContent = t(n.dataset.t);
  }
  for (const [data, attr] of [['tTitle', 'title'], ['tLabel', 'aria-label'], ['tPlaceholder', 'placeholder']]) {
    const selector = `[data-${data.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}]`;
    for (const n of root.querySelectorAll(selector)) n.setAttribute(attr, t(n.dataset[data]));
  }
}
