// A props object read through accessors: each member is a getter, so a view that reads one member
// follows only that member's signals, and the object itself is made once. A group of props built
// as an object literal in JSX would instead be made again, and every reader of any of its members
// run again, whenever any one of them changes.
export type Accessors<T> = { [K in keyof T]-?: () => T[K] };

export function liveProps<T extends object>(accessors: Accessors<T>): T {
  const props = {} as T;
  for (const key of Object.keys(accessors) as (keyof T)[]) {
    Object.defineProperty(props, key, { get: accessors[key], enumerable: true });
  }
  return props;
}
