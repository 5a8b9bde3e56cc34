// The page's elements by id (the ids of index.html).
export const $ = (id) => document.getElementById(id);
