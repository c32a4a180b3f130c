// The list of sounds: a table with a filter over the names and sortable columns. Names come
// from the archive: they reach the page as text, never as markup.

const kColumns = {
  number: (entry) => entry.number,
  name: (entry) => entry.shown,
  offset: (entry) => entry.offset,
  size: (entry) => entry.size,
  channels: (entry) => (entry.sound ? entry.sound.channels : 0),
  rate: (entry) => (entry.sound ? entry.sound.sampleRate : 0),
  duration: (entry) => (entry.sound ? entry.sound.frames / entry.sound.sampleRate : 0),
  loop: (entry) => (entry.sound && entry.sound.loopFirst !== undefined ? entry.sound.loopFirst / entry.sound.sampleRate : -1),
};

export class ArchiveView {
  constructor(table, filter, count, onSelect) {
    this.body = table.tBodies[0];
    this.headers = [...table.tHead.rows[0].cells];
    this.filter = filter;
    this.count = count;
    this.onSelect = onSelect;
    this.entries = [];
    this.shown = [];
    this.sortKey = "number";
    this.ascending = true;
    this.selected = -1;  // in `shown`
    for (const header of this.headers) {
      const button = header.querySelector("button");
      button.addEventListener("click", () => this.sortBy(button.dataset.sort));
    }
    filter.addEventListener("input", () => this.render());
    this.body.addEventListener("click", (event) => {
      const row = event.target.closest("tr");
      if (row) this.select(row.sectionRowIndex);
    });
  }

  show(entries) {
    this.entries = entries;
    this.selected = -1;
    this.render();
  }

  sortBy(key) {
    this.ascending = this.sortKey === key ? !this.ascending : true;
    this.sortKey = key;
    this.render();
  }

  // The entries the filter lets through, in the order of the table.
  filtered() {
    const text = this.filter.value.toLowerCase();
    const value = kColumns[this.sortKey];
    const direction = this.ascending ? 1 : -1;
    return this.entries
      .filter((entry) => entry.shown.toLowerCase().includes(text))
      .sort((a, b) => {
        const x = value(a);
        const y = value(b);
        const order = typeof x === "string" ? x.localeCompare(y) : x - y;
        return (order || a.number - b.number) * direction;
      });
  }

  render() {
    const current = this.shown[this.selected];
    this.shown = this.filtered();
    for (const header of this.headers) {
      const key = header.querySelector("button").dataset.sort;
      if (key === this.sortKey) {
        header.setAttribute("aria-sort", this.ascending ? "ascending" : "descending");
      } else {
        header.removeAttribute("aria-sort");
      }
    }
    const rows = this.shown.map((entry) => {
      const row = document.createElement("tr");
      row.setAttribute("aria-selected", "false");
      const sound = entry.sound;
      // The sound's facts in vag2wav's words, or why it has none across their columns.
      const cells = [String(entry.number), entry.shown, String(entry.offset), String(entry.size)];
      if (sound) {
        cells.push(sound.channels === 2 ? "stereo" : "mono", `${sound.sampleRate} Hz`,
                   sound.duration, sound.loop);
      } else {
        cells.push(entry.soundError);
      }
      cells.forEach((text, column) => {
        const cell = document.createElement("td");
        cell.textContent = text;
        if (column === 1) cell.className = "name";
        if (!sound && column === 4) {
          cell.colSpan = 4;
          cell.className = "unplayable";
        }
        row.append(cell);
      });
      return row;
    });
    this.body.replaceChildren(...rows);
    const total = this.entries.length;
    this.count.textContent =
      this.shown.length === total ? `${total} sounds` : `${this.shown.length} of ${total} sounds`;
    this.selected = current ? this.shown.indexOf(current) : -1;
    this.mark();
  }

  mark() {
    [...this.body.rows].forEach((row, index) => {
      row.setAttribute("aria-selected", String(index === this.selected));
    });
  }

  select(index) {
    if (index < 0 || index >= this.shown.length) return;
    this.selected = index;
    this.mark();
    const row = this.body.rows[index];
    if (row.scrollIntoView) row.scrollIntoView({ block: "nearest" });
    this.onSelect(this.shown[index]);
  }

  move(step) {
    this.select(Math.min(Math.max(this.selected + step, 0), this.shown.length - 1));
  }

  current() {
    return this.shown[this.selected] || null;
  }
}
