// SPDX-License-Identifier: MIT
// The extension's preferences window (GTK 4 and libadwaita, as GNOME 43 has
// them): every key of its schema, bound so that a change applies at once, and
// a warning while GNOME's own idle delay would blank the screen before the
// screen saver starts.
'use strict';

const { Adw, Gio, Gtk } = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

// The shortest slideshow cycle vesk takes, other than 0, and the longest.
const ShortestCycle = 5;
const LongestCycle = 86400;

function init() {
}

function switchRow(settings, key, title, subtitle) {
    const row = new Adw.ActionRow({ title, subtitle });
    const toggle = new Gtk.Switch({ valign: Gtk.Align.CENTER });
    settings.bind(key, toggle, 'active', Gio.SettingsBindFlags.DEFAULT);
    row.add_suffix(toggle);
    row.activatable_widget = toggle;
    return row;
}

function spinRow(settings, key, title, subtitle, lower, upper) {
    const row = new Adw.ActionRow({ title, subtitle });
    const spin = Gtk.SpinButton.new_with_range(lower, upper, 1);
    spin.valign = Gtk.Align.CENTER;
    settings.bind(key, spin, 'value', Gio.SettingsBindFlags.DEFAULT);
    row.add_suffix(spin);
    return [row, spin];
}

function fillPreferencesWindow(window) {
    const settings = ExtensionUtils.getSettings();
    const session = new Gio.Settings({ schema_id: 'org.gnome.desktop.session' });
    const page = new Adw.PreferencesPage();

    const desktop = new Adw.PreferencesGroup({ title: 'Vesk' });
    desktop.add(switchRow(settings, 'wallpaper', 'Moving wallpaper',
        'The rippling picture in place of the background on every monitor'));
    desktop.add(switchRow(settings, 'screensaver', 'Screen saver',
        'The rippling picture over everything after a while without input'));
    const [idleRow] = spinRow(settings, 'idle-seconds', 'Seconds without input',
        'Before the screen saver starts', 5, 86400);
    desktop.add(idleRow);
    const warning = new Gtk.Label({ wrap: true, xalign: 0, css_classes: ['warning'] });
    desktop.add(warning);
    page.add(desktop);

    const pictureGroup = new Adw.PreferencesGroup({ title: 'Picture' });
    const pictureRow = new Adw.ActionRow({
        title: 'Picture or folder',
        subtitle: 'Empty: ~/.config/vesk/picture, else vesk\'s own picture',
    });
    const entry = new Gtk.Entry({ valign: Gtk.Align.CENTER, hexpand: true });
    settings.bind('picture', entry, 'text', Gio.SettingsBindFlags.DEFAULT);
    pictureRow.add_suffix(entry);
    pictureGroup.add(pictureRow);

    const [cycleRow, cycleSpin] = spinRow(settings, 'cycle', 'Seconds per picture',
        'A folder\'s pictures follow each other this often; 0 keeps one per start', 0, LongestCycle);
    // 1 to 4 are no cycle vesk takes: up to 5, down to 0.
    cycleSpin.connect('value-changed', () => {
        const value = cycleSpin.get_value_as_int();
        if (value > 0 && value < ShortestCycle)
            cycleSpin.set_value(value > settings.get_uint('cycle') ? ShortestCycle : 0);
    });
    pictureGroup.add(cycleRow);

    const joinRow = new Adw.ActionRow({
        title: 'Copies meet',
        subtitle: 'Faded into each other, or every second one mirrored',
    });
    const joins = ['fade', 'mirror'];
    const join = Gtk.DropDown.new_from_strings(['Faded', 'Mirrored']);
    join.valign = Gtk.Align.CENTER;
    join.selected = Math.max(0, joins.indexOf(settings.get_string('join')));
    join.connect('notify::selected', () => settings.set_string('join', joins[join.selected]));
    settings.connect('changed::join', () => {
        join.selected = Math.max(0, joins.indexOf(settings.get_string('join')));
    });
    joinRow.add_suffix(join);
    pictureGroup.add(joinRow);
    page.add(pictureGroup);

    // GNOME blanks the screen (and may lock it) after its own idle delay;
    // 0 there means never.
    const syncWarning = () => {
        const delay = session.get_uint('idle-delay');
        const idle = settings.get_uint('idle-seconds');
        const late = settings.get_boolean('screensaver') && delay > 0 && idle >= delay;
        warning.label = late
            ? `GNOME blanks the screen after ${delay} s without input (Settings, Power, ` +
              `Screen Blank), before the screen saver's ${idle} s: it will not be seen.`
            : '';
        warning.visible = late;
    };
    session.connect('changed::idle-delay', syncWarning);
    settings.connect('changed::idle-seconds', syncWarning);
    settings.connect('changed::screensaver', syncWarning);
    syncWarning();

    window.add(page);
    // The settings objects live as long as the window.
    window._veskSettings = [settings, session];
}
