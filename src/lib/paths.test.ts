import { describe, expect, it } from "vitest";
import { abbreviatePath } from "./paths";

describe("abbreviatePath", () => {
  it.each([
    ["/home/user/Documents/quillbox", "/home/user", "~/Documents/quillbox"],
    ["/home/user/Documents/quillbox", "/home/user/", "~/Documents/quillbox"],
    ["/home/user", "/home/user", "~"],
    ["/home/user", "/home/user/", "~"],
    ["/home/username/x", "/home/user", "/home/username/x"],
    ["/mnt/library", "/home/user", "/mnt/library"],
    ["C:\\Users\\u\\quillbox", "C:\\Users\\u", "C:\\Users\\u\\quillbox"],
    ["C:\\Users\\u", "C:\\Users\\u", "~"],
  ])("%s under %s reads %s", (path, home, shown) => {
    expect(abbreviatePath(path, home)).toBe(shown);
  });
});
