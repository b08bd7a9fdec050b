import { describe, expect, it } from "vitest";
import { computeWideIndices, djb2, gridColumns, placeCards } from "./card-layout";
import { firstLetter, monogramColor, monogramIndex, packInitials } from "./monogram-color";

describe("djb2 and wide cards", () => {
  it.each([
    ["abc", 193485963],
    ["", 5381],
  ])("djb2(%j) = %i", (name, hash) => expect(djb2(name)).toBe(hash));

  it.each([
    ["Moon Works", 12],
    ["Tabletop Den", 13],
    // -1383715505 as a signed 32-bit value, so its absolute value decides.
    ["Forge of Legends", 5],
  ])("%s is eligible (hash mod 100 = %i)", (name, rest) => expect(djb2(name) % 100).toBe(rest));

  it("wraps like a signed 32-bit integer over UTF-16 code units", () => {
    // A name outside the BMP hashes its two surrogates, and long names wrap instead of
    // losing precision as a float.
    const emoji = "\u{1F409}";
    let h = 5381;
    for (const unit of [0xd83d, 0xdc09]) h = (h * 33 + unit) | 0;
    expect(djb2(emoji)).toBe(Math.abs(h));
    expect(Number.isInteger(djb2("x".repeat(10_000)))).toBe(true);
    expect(djb2("x".repeat(10_000))).toBeLessThanOrEqual(2 ** 31);
  });

  const eligible = "Moon Works";
  it.each<[string, string[], number[]]>([
    ["the first card is never wide", ["Moon Works", "Tabletop Den", "abc"], [1]],
    ["empty list", [], []],
    ["an empty name is never wide", ["abc", ""], []],
    [
      "at least seven cards between two wide ones",
      ["abc", eligible, eligible, "abc", "abc", "abc", "abc", "abc", "abc", eligible],
      [1, 9],
    ],
  ])("%s", (_, names, wide) => expect([...computeWideIndices(names)]).toEqual(wide));
});

describe("grid placement", () => {
  it.each<[string, number, number, number]>([
    ["four columns of 288 px", 1200, 4, 288],
    ["exactly two minimum columns", 528, 2, 256],
    ["one px short of two", 527, 1, 527],
    ["narrower than one column keeps its minimum", 200, 1, 256],
  ])("%s", (_, width, count, columnWidth) =>
    expect(gridColumns(width, 256, 16)).toEqual({ count, width: columnWidth }),
  );

  // Positions as [row, column, span], and each row's cards in list order.
  it.each<[string, number, number[], number, [number, number, number][], number[][]]>([
    [
      "fills rows in list order",
      5,
      [],
      2,
      [
        [0, 0, 1],
        [0, 1, 1],
        [1, 0, 1],
        [1, 1, 1],
        [2, 0, 1],
      ],
      [[0, 1], [2, 3], [4]],
    ],
    [
      "a wide card that does not fit at a row's end leaves a hole the next card fills",
      5,
      [2],
      3,
      [
        [0, 0, 1],
        [0, 1, 1],
        [1, 0, 2],
        [0, 2, 1],
        [1, 2, 1],
      ],
      [
        [0, 1, 3],
        [2, 4],
      ],
    ],
    [
      "a later wide card never moves back into a one-cell hole",
      4,
      [1, 3],
      2,
      [
        [0, 0, 1],
        [1, 0, 2],
        [0, 1, 1],
        [2, 0, 2],
      ],
      [[0, 2], [1], [3]],
    ],
    [
      "a wide card in one column takes it alone",
      2,
      [1],
      1,
      [
        [0, 0, 1],
        [1, 0, 1],
      ],
      [[0], [1]],
    ],
    ["no cards", 0, [], 4, [], []],
  ])("%s", (_, count, wide, columns, cards, rows) => {
    const placement = placeCards(count, (i) => wide.includes(i), columns);
    expect(placement.cards.map((c) => [c.row, c.column, c.span])).toEqual(cards);
    expect(placement.rows).toEqual(rows);
  });
});

describe("monograms", () => {
  it.each([
    ["abc", 2],
    ["", 0],
  ])("monogram of %j is palette colour %i", (name, index) => {
    expect(monogramIndex(name)).toBe(index);
    expect(monogramColor(name)).toBe(`var(--monogram-${index})`);
  });

  it.each([
    ["The Lord of the Rings (x5)", "LR"],
    ["dragon_hunter-set", "DHS"],
    ["Four Big Tall Towers", "FBT"],
    ["a", "A"],
    ["(bonus)", "("],
    ["", ""],
    ["Orc (x2) War (v3) Band", "OWB"],
    ["龍の工房", "龍"],
    ["𠀋 Studio", "𠀋S"],
    ["e\u0301lan miniatures", "E\u0301M"],
  ])("packInitials(%j) = %j", (name, initials) => expect(packInitials(name)).toBe(initials));

  it.each([
    ["Moon Works", "M"],
    ["élan", "É"],
    // A base letter with a combining accent stays together.
    ["e\u0301lan", "E\u0301"],
    ["龍の工房", "龍"],
    ["한국 미니어처", "한"],
    // Beyond the 16-bit range: both halves of the pair, never a lone half.
    ["𠀋 Studio", "𠀋"],
    ["👩‍🎨 Atelier", "👩‍🎨"],
    ["🇯🇵 Minis", "🇯🇵"],
    ["(bonus)", "("],
    ["3D Forge", "3"],
    ["ßtudio", "ß"],
    ["", ""],
  ])("firstLetter(%j) = %j", (name, letter) => expect(firstLetter(name)).toBe(letter));
});
